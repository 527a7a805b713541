// Whether Windows is ending the session (log-off, shutdown, restart): a program closed then must not
// start an installer. Watched from the moment it is asked for, on the UI thread.
#pragma once

namespace zkm
{

// Starts watching the UI thread's windows for the session's end. Call once, on the UI thread.
void watchSessionEnd();

// True when Windows asked to end the session and did not call it off, or says it is shutting down.
bool sessionEnding();

} // namespace zkm
