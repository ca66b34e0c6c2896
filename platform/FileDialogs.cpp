/*
 * Answers a file dialog request from a queue of prepared replies first, and from the current
 * frontend only when that queue is empty.
 */
#include "platform/FileDialogs.h"

#include <deque>

#include "platform/Frontend.h"

namespace Platform {

namespace {
std::deque<FileDialogReply> scripted;
}

FileDialogReply RunFileDialog(const FileDialogRequest& request) {
  if (!scripted.empty()) {
    // Copied before the pop, which destroys the front element.
    FileDialogReply r = scripted.front();
    scripted.pop_front();
    return r;
  }
  return CurrentFrontend().AnswerFileDialog(request);
}

// The headless frontend chooses no file.
FileDialogReply Frontend::AnswerFileDialog(const FileDialogRequest&) { return {}; }

void ScriptFileDialog(const FileDialogReply& reply) { scripted.push_back(reply); }
void ClearScriptedFileDialogs() { scripted.clear(); }

}  // namespace Platform
