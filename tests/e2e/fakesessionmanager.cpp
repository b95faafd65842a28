// A session manager that misbehaves in one way per run (the first
// argument), for the clock to meet:
//   silent      takes each connection on a socket at the given path
//               (the second argument) and never reads or answers;
//   ice-error   answers the connection's setup with an ICE error;
//   garbage     answers it with bytes that mean nothing;
//   well        registers its clients (through libSM) and then leaves them
//               alone;
//   no-read     registers a client, then sends it SaveYourself after
//               SaveYourself and never reads again;
//   xsmp-error  registers a client, then sends it an XSMP error;
//   save-close  registers a client, sends it SaveYourself and hangs up;
//   die-close   registers a client, sends it Die and hangs up;
// these two once a line comes on standard input.
// It prints "ready ADDRESSES" once it listens, ADDRESSES as SESSION_MANAGER
// names them, and "registered" for each client it registers.

#include <X11/ICE/ICE.h>
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

std::string mode;
SmsConn registeredClient = nullptr;

std::string hostName()
{
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    return host;
}

int listenAt(const char *path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    ::unlink(path);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(s, 64) != 0)
        std::exit(1);
    return s;
}

void writeAll(int fd, const void *data, std::size_t size)
{
    if (::send(fd, data, size, MSG_NOSIGNAL) != ssize_t(size))
        std::exit(0);
}

// Raw ICE, little-endian: this end's byte order, then an error of the
// given class in answer to the message of `minor`.
void sendIceError(int fd, std::uint8_t major, std::uint8_t minor, std::uint16_t errorClass, std::uint8_t severity)
{
    const std::uint8_t message[16] = {major, ICE_Error, std::uint8_t(errorClass), std::uint8_t(errorClass >> 8),
                                      1, 0, 0, 0, minor, severity, 0, 0, 1, 0, 0, 0};
    writeAll(fd, message, sizeof message);
}

// Takes connections and answers them with `answer`, for ever.
[[noreturn]] void serveRaw(const char *path, void (*answer)(int))
{
    const int s = listenAt(path);
    std::printf("ready local/%s:%s\n", hostName().c_str(), path);
    std::fflush(stdout);
    std::vector<int> kept;
    for (;;) {
        const int c = ::accept(s, nullptr, nullptr);
        if (c < 0)
            continue;
        kept.push_back(c);
        answer(c);
    }
}

void neverAnswer(int) {}

void answerSetupWithError(int c)
{
    const std::uint8_t byteOrder[8] = {0, ICE_ByteOrder, IceLSBfirst, 0, 0, 0, 0, 0};
    writeAll(c, byteOrder, sizeof byteOrder);
    char buffer[256];
    // The client's byte order and its connection setup.
    if (::read(c, buffer, sizeof buffer) <= 0)
        return;
    sendIceError(c, 0, ICE_ConnectionSetup, IceBadState, IceFatalToConnection);
}

void answerWithGarbage(int c)
{
    std::uint8_t noise[4096];
    std::uint32_t state = 2463534242u;
    for (std::uint8_t &byte : noise) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        byte = std::uint8_t(state);
    }
    writeAll(c, noise, sizeof noise);
}

void afterRegistration(SmsConn client)
{
    IceConn ice = SmsGetIceConnection(client);
    const int fd = IceConnectionNumber(ice);
    if (mode == "no-read") {
        for (;;) {
            SmsSaveYourself(client, SmSaveLocal, False, SmInteractStyleNone, False);
            IceFlush(ice);
        }
    } else if (mode == "xsmp-error") {
        // Major opcode 1: XSMP, the only protocol on the connection.
        sendIceError(fd, 1, SM_SaveYourselfDone, IceBadState, IceFatalToProtocol);
    } else if (mode == "save-close" || mode == "die-close") {
        // On a clock that runs: once told on standard input.
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            std::exit(0);
        if (mode == "save-close")
            SmsSaveYourself(client, SmSaveLocal, False, SmInteractStyleNone, False);
        else
            SmsDie(client);
        IceFlush(ice);
        std::exit(0);
    }
}

Status registerClient(SmsConn client, SmPointer, char *previousId)
{
    std::free(previousId);
    char *id = SmsGenerateClientID(client);
    const Status status = SmsRegisterClientReply(client, id);
    std::free(id);
    registeredClient = client;
    std::printf("registered\n");
    std::fflush(stdout);
    return status;
}

void ignoreRequest(SmsConn, SmPointer) {}
void ignoreSaveDone(SmsConn, SmPointer, Bool) {}
void ignoreProperties(SmsConn, SmPointer, int, SmProp **props)
{
    std::free(props);
}
void ignoreCloseConnection(SmsConn client, SmPointer, int count, char **reasons)
{
    SmFreeReasons(count, reasons);
    SmsCleanUp(client);
}
void ignoreGetProperties(SmsConn, SmPointer) {}
void ignoreInteractRequest(SmsConn, SmPointer, int) {}
void ignoreInteractDone(SmsConn, SmPointer, Bool) {}
void ignoreSaveRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

Status newClient(SmsConn, SmPointer, unsigned long *mask, SmsCallbacks *callbacks, char **)
{
    *callbacks = {};
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = ignoreInteractRequest;
    callbacks->interact_done.callback = ignoreInteractDone;
    callbacks->save_yourself_request.callback = ignoreSaveRequest;
    callbacks->save_yourself_phase2_request.callback = ignoreRequest;
    callbacks->save_yourself_done.callback = ignoreSaveDone;
    callbacks->close_connection.callback = ignoreCloseConnection;
    callbacks->set_properties.callback = ignoreProperties;
    callbacks->delete_properties.callback = [](SmsConn, SmPointer, int, char **names) { std::free(names); };
    callbacks->get_properties.callback = ignoreGetProperties;
    *mask = ~0ul;
    return 1;
}

Bool anyHost(char *)
{
    return True;
}

[[noreturn]] void serveSessions()
{
    char error[256];
    if (!SmsInitialize("fake", "1", newClient, nullptr, anyHost, sizeof error, error))
        std::exit(1);
    int count = 0;
    IceListenObj *listening = nullptr;
    if (!IceListenForConnections(&count, &listening, sizeof error, error))
        std::exit(1);
    std::vector<pollfd> watched;
    for (int i = 0; i < count; ++i) {
        IceSetHostBasedAuthProc(listening[i], anyHost);
        watched.push_back({IceGetListenConnectionNumber(listening[i]), POLLIN, 0});
    }
    char *ids = IceComposeNetworkIdList(count, listening);
    std::printf("ready %s\n", ids);
    std::fflush(stdout);
    std::vector<IceConn> connections;
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0)
            continue;
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (!watched[i].revents)
                continue;
            if (int(i) < count) {
                IceAcceptStatus status;
                if (IceConn ice = IceAcceptConnection(listening[i], &status)) {
                    connections.push_back(ice);
                    watched.push_back({IceConnectionNumber(ice), POLLIN, 0});
                }
            } else if (IceProcessMessages(connections[i - count], nullptr, nullptr) == IceProcessMessagesIOError) {
                watched[i].fd = -1;
            }
            if (registeredClient) {
                SmsConn client = registeredClient;
                registeredClient = nullptr;
                afterRegistration(client);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    mode = argc > 1 ? argv[1] : "";
    IceSetIOErrorHandler([](IceConn) {});
    if (mode == "silent" && argc > 2)
        serveRaw(argv[2], neverAnswer);
    if (mode == "ice-error" && argc > 2)
        serveRaw(argv[2], answerSetupWithError);
    if (mode == "garbage" && argc > 2)
        serveRaw(argv[2], answerWithGarbage);
    if (mode == "well" || mode == "no-read" || mode == "xsmp-error" || mode == "save-close" || mode == "die-close")
        serveSessions();
    std::fprintf(stderr, "fakesessionmanager: no mode %s\n", mode.c_str());
    return 2;
}
