#!/usr/bin/python3
"""Runs the screen reader Orca on the current display and prints each thing
it speaks, one line each, as it speaks it.

  orca_speech.py DIR

DIR (empty, the caller's) becomes Orca's home: its settings, speech-dispatcher's
and a silent sound device, so nothing of the user's comes in and no sound card
is needed. Prints "ready" once Orca listens. Ends Orca when told to end itself
(SIGTERM) or when its standard input closes.
"""

import os
import pty
import re
import selectors
import signal
import subprocess
import sys

# The utterance, then the voice it is spoken in: "SPEECH OUTPUT: 'tavrel frame.'{...}".
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\S+)?\s*\{")


def prepare(home):
    bin_dir = os.path.join(home, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    os.makedirs(os.path.join(home, "prefs"), exist_ok=True)
    # No sound card: speech-dispatcher plays into ALSA's null device.
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
    conf = os.path.join(home, ".config", "speech-dispatcher")
    os.makedirs(conf, exist_ok=True)
    with open(os.path.join(conf, "speechd.conf"), "w") as f:
        f.write('AudioOutputMethod "alsa"\nAddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n'
                'DefaultModule espeak-ng\nTimeout 60\n')
    # Orca refuses to start while any other process of this user is named
    # orca (pgrep -u UID -x orca), such as a user's own or another test's.
    # Started in a session of its own, it asks only about that session.
    with open(os.path.join(bin_dir, "pgrep"), "w") as f:
        f.write('#!/bin/sh\nexec /usr/bin/pgrep -s 0 "$@"\n')
    os.chmod(os.path.join(bin_dir, "pgrep"), 0o755)
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               PATH=bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
               GSETTINGS_BACKEND="memory")
    return env


def main():
    home = os.path.abspath(sys.argv[1])
    env = prepare(home)
    # Orca's debug file on a terminal is written a line at a time, where a
    # file would keep its last lines in a buffer that a SIGKILL loses.
    master, slave = pty.openpty()
    orca = subprocess.Popen(["orca", "-u", os.path.join(home, "prefs"), "--debug-file", os.ttyname(slave)],
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=sys.stderr, start_new_session=True)
    # The terminal stays open here too: with no end open, reading it fails
    # until Orca has opened it.

    def end(*_):
        # Orca does not answer SIGTERM while it waits for events.
        orca.kill()
        orca.wait()
        sys.exit(0)

    signal.signal(signal.SIGTERM, end)
    selector = selectors.DefaultSelector()
    selector.register(master, selectors.EVENT_READ)
    selector.register(sys.stdin, selectors.EVENT_READ)
    pending = b""
    while True:
        for key, _ in selector.select():
            if key.fileobj is sys.stdin:
                if not sys.stdin.buffer.read1(4096):
                    end()
                continue
            data = os.read(master, 65536)
            pending += data
            *lines, pending = pending.split(b"\n")
            for line in lines:
                text = line.decode("utf-8", "replace").rstrip("\r")
                if "ORCA: Starting registry" in text:
                    print("ready", flush=True)
                found = SPOKEN.search(text)
                if found:
                    print("spoken", found.group(1), flush=True)


if __name__ == "__main__":
    main()
