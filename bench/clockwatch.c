/* clockwatch: starts a clock program on the X display and watches it.
 *
 *   clockwatch [-w warm-up s] [-t seconds] [-x X server pid] [-v] -- program [args...]
 *
 * It listens on the root window before it starts the program, so it sees
 * the program's top-level window created and mapped, and follows everything
 * drawn into it through the X DAMAGE extension (raw rectangles, children
 * included). It prints key=value lines:
 *
 *   map_ms       launch -> top-level window mapped
 *   frame_ms     launch -> first complete frame: the damage since the map
 *                covers the whole window, and drawing has paused for 30 ms
 *   then, over `seconds` after `warm-up` seconds from launch:
 *   cpu_s_per_h  CPU time of all the program's threads (schedstat, ns)
 *   ctxsw_per_s  voluntary + involuntary context switches, all threads
 *   ctxsw_voluntary_per_s  the voluntary ones: the threads' own wake-ups;
 *                the rest are preemptions, which grow with the machine's load
 *   threads      thread count at the end
 *   vmhwm_kb     peak resident set size
 *   vmrss_kb     resident set size at the end
 *   pss_kb       at the end, resident pages each divided by the number of
 *                processes that map it (smaps_rollup): what the program
 *                costs the system, unlike RSS, which counts shared library
 *                pages in full
 *   uss_kb       at the end, pages no other process maps: Private_Clean +
 *                Private_Dirty, what its exit would give back
 *   damage_px_per_s       sum of the areas of the damaged rectangles
 *   damage_px_tick_median, damage_px_tick_max   per burst of drawing
 *                (rectangles less than 100 ms apart belong to one burst)
 *   xserver_cpu_s_per_h   CPU time of the X server, when -x is given
 *
 * With -v it adds one line per thread: its name, CPU and switches over the
 * window. The program gets SIGTERM at the end. Exit status 1 when the
 * program dies early or never shows a window.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#define MAX_WINDOWS 64
#define MAX_THREADS 256
#define MAX_BURSTS 4096
#define QUIET_FRAME_MS 30.0
#define BURST_GAP_MS 100.0

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* ---- /proc: per-thread CPU and context switches ---- */

struct thread_sample {
    int tid;
    char name[32];
    unsigned long long cpu_ns;
    unsigned long long switches;
    unsigned long long voluntary;  /* the thread blocked: its own wake-ups */
};

struct process_sample {
    int count;
    struct thread_sample t[MAX_THREADS];
};

static int read_file(const char *path, char *buf, size_t size)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    size_t n = fread(buf, 1, size - 1, f);
    buf[n] = 0;
    fclose(f);
    return (int)n;
}

static unsigned long long field_after(const char *text, const char *key)
{
    const char *p = strstr(text, key);
    return p ? strtoull(p + strlen(key), NULL, 10) : 0;
}

static void sample_process(int pid, struct process_sample *s)
{
    char path[128], buf[4096];
    s->count = 0;
    snprintf(path, sizeof path, "/proc/%d/task", pid);
    DIR *dir = opendir(path);
    if (!dir)
        return;
    struct dirent *e;
    while ((e = readdir(dir)) && s->count < MAX_THREADS) {
        if (e->d_name[0] == '.')
            continue;
        struct thread_sample *t = &s->t[s->count];
        t->tid = atoi(e->d_name);
        snprintf(path, sizeof path, "/proc/%d/task/%d/schedstat", pid, t->tid);
        if (read_file(path, buf, sizeof buf) < 0)
            continue;  /* the thread has just gone */
        t->cpu_ns = strtoull(buf, NULL, 10);
        snprintf(path, sizeof path, "/proc/%d/task/%d/status", pid, t->tid);
        if (read_file(path, buf, sizeof buf) < 0)
            continue;
        t->voluntary = field_after(buf, "\nvoluntary_ctxt_switches:");
        t->switches = t->voluntary + field_after(buf, "\nnonvoluntary_ctxt_switches:");
        snprintf(path, sizeof path, "/proc/%d/task/%d/comm", pid, t->tid);
        if (read_file(path, t->name, sizeof t->name) < 0)
            strcpy(t->name, "?");
        t->name[strcspn(t->name, "\n")] = 0;
        for (char *c = t->name; *c; ++c)
            if (*c == ' ')
                *c = '_';
        s->count++;
    }
    closedir(dir);
}

static void totals(const struct process_sample *s, unsigned long long *cpu_ns,
                   unsigned long long *switches, unsigned long long *voluntary)
{
    *cpu_ns = *switches = *voluntary = 0;
    for (int i = 0; i < s->count; ++i) {
        *cpu_ns += s->t[i].cpu_ns;
        *switches += s->t[i].switches;
        *voluntary += s->t[i].voluntary;
    }
}

static const struct thread_sample *find_thread(const struct process_sample *s, int tid)
{
    for (int i = 0; i < s->count; ++i)
        if (s->t[i].tid == tid)
            return &s->t[i];
    return NULL;
}

static long status_kb(int pid, const char *key)
{
    char path[64], buf[8192];
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    if (read_file(path, buf, sizeof buf) < 0)
        return -1;
    return (long)field_after(buf, key);
}

static long rollup_kb(int pid, const char *key)
{
    char path[64], buf[4096];
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pid);
    if (read_file(path, buf, sizeof buf) < 0)
        return -1;
    return (long)field_after(buf, key);
}

/* ---- the program's windows ---- */

struct watched {
    xcb_window_t window;
    int width, height;
};

static struct watched windows[MAX_WINDOWS];
static int window_count;

static struct watched *watched_window(xcb_window_t w)
{
    for (int i = 0; i < window_count; ++i)
        if (windows[i].window == w)
            return &windows[i];
    return NULL;
}

static int compare_double(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static void usage(void)
{
    fputs("usage: clockwatch [-w warm-up s] [-t seconds] [-x X server pid] [-v] -- program [args...]\n",
          stderr);
    exit(2);
}

int main(int argc, char **argv)
{
    double warmup_s = 5, window_s = 60;
    int xserver_pid = 0, verbose = 0, opt;
    while ((opt = getopt(argc, argv, "+w:t:x:v")) != -1) {
        switch (opt) {
        case 'w': warmup_s = atof(optarg); break;
        case 't': window_s = atof(optarg); break;
        case 'x': xserver_pid = atoi(optarg); break;
        case 'v': verbose++; break;
        default: usage();
        }
    }
    if (optind >= argc)
        usage();

    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fputs("clockwatch: cannot open the display\n", stderr);
        return 2;
    }
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (!ext || !ext->present) {
        fputs("clockwatch: the X server has no DAMAGE extension\n", stderr);
        return 2;
    }
    free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), NULL));
    const uint8_t damage_notify = ext->first_event + XCB_DAMAGE_NOTIFY;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));  /* listening now */

    const double launch = now_ms();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[optind], argv + optind);
        fprintf(stderr, "clockwatch: cannot run %s\n", argv[optind]);
        _exit(127);
    }
    printf("pid=%d\n", (int)child);
    fflush(stdout);

    struct watched *target = NULL;
    double map_at = -1, frame_at = -1, last_damage = -1;
    unsigned char *coverage = NULL;
    long uncovered = 0;

    const double measure_from = launch + warmup_s * 1e3;
    const double measure_to = measure_from + window_s * 1e3;
    int measuring = 0;
    static struct process_sample before, after, xbefore, xafter;
    double px_total = 0, rects_total = 0;
    static double bursts[MAX_BURSTS];
    int burst_count = 0;
    double burst_px = 0, burst_last = -1;
    int status = 0, exited = 0;

    for (;;) {
        const double t = now_ms();
        if (!measuring && t >= measure_from) {
            measuring = 1;
            sample_process(child, &before);
            if (xserver_pid)
                sample_process(xserver_pid, &xbefore);
        }
        if (t >= measure_to)
            break;
        if (waitpid(child, &status, WNOHANG) == child) {
            exited = 1;
            break;
        }
        /* Wake for the next deadline: the end of the warm-up, the end of
         * the run, a pause that completes the first frame, a finished burst. */
        double deadline = measuring ? measure_to : measure_from;
        if (frame_at < 0 && uncovered == 0 && coverage)
            deadline = last_damage + QUIET_FRAME_MS < deadline ? last_damage + QUIET_FRAME_MS : deadline;
        if (burst_last >= 0 && burst_last + BURST_GAP_MS < deadline)
            deadline = burst_last + BURST_GAP_MS;
        double wait = deadline - t;
        if (wait > 200)
            wait = 200;  /* notices an early exit */
        struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&pfd, 1, wait < 0 ? 0 : (int)wait + 1);

        const double now = now_ms();
        if (frame_at < 0 && coverage && uncovered == 0 && now - last_damage >= QUIET_FRAME_MS)
            frame_at = last_damage;
        if (burst_last >= 0 && now - burst_last >= BURST_GAP_MS) {
            if (measuring && burst_count < MAX_BURSTS)
                bursts[burst_count++] = burst_px;
            if (measuring && verbose > 1)
                fprintf(stderr, "burst at %.0f ms: %.0f px\n", burst_last - launch, burst_px);
            burst_px = 0;
            burst_last = -1;
        }

        xcb_generic_event_t *ev;
        while ((ev = xcb_poll_for_event(c))) {
            const uint8_t type = ev->response_type & 0x7f;
            const double at = now_ms();
            if (type == XCB_CREATE_NOTIFY) {
                xcb_create_notify_event_t *e = (xcb_create_notify_event_t *)ev;
                if (e->parent == root && window_count < MAX_WINDOWS) {
                    windows[window_count] = (struct watched){e->window, e->width, e->height};
                    window_count++;
                    /* Fails harmlessly on input-only windows; errors are ignored. */
                    xcb_damage_create(c, xcb_generate_id(c), e->window,
                                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                    xcb_flush(c);
                }
            } else if (type == XCB_CONFIGURE_NOTIFY) {
                xcb_configure_notify_event_t *e = (xcb_configure_notify_event_t *)ev;
                struct watched *w = watched_window(e->window);
                if (w && w != target) {
                    w->width = e->width;
                    w->height = e->height;
                }
            } else if (type == XCB_MAP_NOTIFY) {
                xcb_map_notify_event_t *e = (xcb_map_notify_event_t *)ev;
                struct watched *w = watched_window(e->window);
                if (w && !target && !e->override_redirect) {
                    target = w;
                    map_at = at;
                    uncovered = (long)w->width * w->height;
                    coverage = calloc((size_t)uncovered, 1);
                    printf("window=0x%x %dx%d\n", w->window, w->width, w->height);
                }
            } else if (type == damage_notify) {
                xcb_damage_notify_event_t *e = (xcb_damage_notify_event_t *)ev;
                if (target && e->drawable == target->window && map_at >= 0) {
                    const xcb_rectangle_t r = e->area;
                    if (coverage && uncovered > 0) {
                        for (int y = r.y; y < r.y + r.height && y < target->height; ++y)
                            for (int x = r.x; x < r.x + r.width && x < target->width; ++x)
                                if (x >= 0 && y >= 0 && !coverage[y * target->width + x]) {
                                    coverage[y * target->width + x] = 1;
                                    uncovered--;
                                }
                    }
                    last_damage = at;
                    if (measuring) {
                        px_total += (double)r.width * r.height;
                        rects_total += 1;
                        burst_px += (double)r.width * r.height;
                        burst_last = at;
                    }
                }
            }
            free(ev);
        }
        if (xcb_connection_has_error(c)) {
            fputs("clockwatch: lost the display\n", stderr);
            break;
        }
    }

    if (exited || !measuring) {
        fprintf(stderr, "clockwatch: %s ended early (status %d)\n", argv[optind], status);
        return 1;
    }
    sample_process(child, &after);
    if (xserver_pid)
        sample_process(xserver_pid, &xafter);
    const long hwm = status_kb(child, "\nVmHWM:");
    const long rss = status_kb(child, "\nVmRSS:");
    const long pss = rollup_kb(child, "\nPss:");
    const long privateClean = rollup_kb(child, "\nPrivate_Clean:");
    const long uss = privateClean < 0 ? -1 : privateClean + rollup_kb(child, "\nPrivate_Dirty:");
    kill(child, SIGTERM);

    if (map_at < 0) {
        fputs("clockwatch: the program mapped no window\n", stderr);
        return 1;
    }
    printf("map_ms=%.1f\n", map_at - launch);
    if (frame_at >= 0)
        printf("frame_ms=%.1f\n", frame_at - launch);
    else
        printf("frame_ms=nan\n");

    unsigned long long cpu0, cpu1, sw0, sw1, vol0, vol1;
    totals(&before, &cpu0, &sw0, &vol0);
    totals(&after, &cpu1, &sw1, &vol1);
    /* Threads that are gone took their counts with them; threads born in
     * the window count from zero. */
    printf("cpu_s_per_h=%.4f\n", (cpu1 - cpu0) / 1e9 / window_s * 3600);
    printf("ctxsw_per_s=%.4f\n", (double)(sw1 - sw0) / window_s);
    printf("ctxsw_voluntary_per_s=%.4f\n", (double)(vol1 - vol0) / window_s);
    printf("threads=%d\n", after.count);
    printf("vmhwm_kb=%ld\n", hwm);
    printf("vmrss_kb=%ld\n", rss);
    printf("pss_kb=%ld\n", pss);
    printf("uss_kb=%ld\n", uss);
    printf("damage_px_per_s=%.1f\n", px_total / window_s);
    printf("damage_rects_per_s=%.2f\n", rects_total / window_s);
    if (burst_count > 0) {
        qsort(bursts, burst_count, sizeof bursts[0], compare_double);
        printf("damage_px_tick_median=%.0f\n", bursts[burst_count / 2]);
        printf("damage_px_tick_max=%.0f\n", bursts[burst_count - 1]);
    }
    if (xserver_pid) {
        totals(&xbefore, &cpu0, &sw0, &vol0);
        totals(&xafter, &cpu1, &sw1, &vol1);
        printf("xserver_cpu_s_per_h=%.4f\n", (cpu1 - cpu0) / 1e9 / window_s * 3600);
    }
    if (verbose) {
        for (int i = 0; i < after.count; ++i) {
            const struct thread_sample *a = &after.t[i];
            const struct thread_sample *b = find_thread(&before, a->tid);
            printf("thread %d %s cpu_ms=%.2f switches=%llu voluntary=%llu\n", a->tid, a->name,
                   (a->cpu_ns - (b ? b->cpu_ns : 0)) / 1e6, a->switches - (b ? b->switches : 0),
                   a->voluntary - (b ? b->voluntary : 0));
        }
    }
    for (int i = 0; i < 50 && waitpid(child, &status, WNOHANG) == 0; ++i)
        usleep(20000);
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    free(coverage);
    xcb_disconnect(c);
    return 0;
}
