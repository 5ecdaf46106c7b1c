// app/stop_signals: the handler and its two flags.
#include "app/stop_signals.h"

#include <initializer_list>

#include <signal.h>
#include <unistd.h>

namespace app {

namespace {

volatile sig_atomic_t deferring = 0;
volatile sig_atomic_t received = 0;

void onStopSignal(int signal) {
    if (!deferring) _exit(signalExitStatus(signal));
    if (!received) received = signal;
}

volatile sig_atomic_t terminateReceived = 0;

void onTerminate(int signal) {
    if (!terminateReceived) terminateReceived = signal;
}

// Whatever SIGTERM does at the moment of the hang-up, this does.
void onHangUp(int) { raise(SIGTERM); }

} // namespace

void installStopSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = onStopSignal; // no SA_RESTART: blocking calls return EINTR and the caller looks
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
}

void deferStopSignals(bool on) {
    if (on) received = 0;
    deferring = on ? 1 : 0;
}

int stopSignal() { return received; }

void hangUpAsTerminate() {
    struct sigaction action {};
    action.sa_handler = onHangUp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
}

void recordTerminateAndHangUp() {
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int terminateSignal() { return terminateReceived; }

} // namespace app
