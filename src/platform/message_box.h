// platform/message_box: modal message boxes. On a machine without a display,
// with the offscreen driver, or when DEMOPLAY_MESSAGE_BOXES=stderr is set (or
// setMessageBoxesToStderr(true) was called), the text goes to standard error
// as one line instead of a blocking window.
#pragma once

namespace platform {

enum class MessageBoxIcon { None, Information, Warning, Error };

void showMessageBox(const char* text, const char* caption, MessageBoxIcon icon);
void setMessageBoxesToStderr(bool toStderr);
// The one line written to standard error for a box: "demoplay: CAPTION: TEXT"
// (no caption part when the caption is empty; line ends in the text become spaces).
// Returns the length written to out (at most capacity - 1).
int formatMessageBoxLine(char* out, int capacity, const char* text, const char* caption);

} // namespace platform
