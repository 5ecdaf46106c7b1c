// app/stop_signals: SIGINT, SIGTERM, SIGHUP and SIGQUIT in the offscreen
// modes (frame capture, video export, PNG sequence), and SIGHUP in the play
// modes. Installed before the window system
// starts, so its own handler (which only posts a quit event that no offscreen
// loop reads) is never put in their place.
//
// Outside a finishing section a stop signal ends the process at once with
// status 128 + signal: there is nothing half-written to finish. Inside one
// (an export's frame loop and its finish) the signal is only recorded; the
// loop stops at the next frame or wait and finishes a shorter, valid file.
#pragma once

namespace app {

// Idempotent; call before any SDL start-up.
void installStopSignals();
// Records stop signals instead of ending the process while on.
void deferStopSignals(bool on);
// The first stop signal received while deferred, 0 before any.
int stopSignal();
// Play modes: a hang-up ends the player as SIGTERM does (the window system's
// handler posts a quit, and the display mode is given back) instead of
// killing it outright with the mode still switched.
void hangUpAsTerminate();
// Play modes editing sources: SIGTERM and SIGHUP are only recorded, for the
// frame loop to keep the unsaved edits and quit (nothing is written in the
// handler). Installed over the window system's own handler.
void recordTerminateAndHangUp();
// SIGTERM or SIGHUP once recorded, else 0.
int terminateSignal();
// 128 + signal: the exit status of a run a signal ended.
inline int signalExitStatus(int signal) { return 128 + signal; }

} // namespace app
