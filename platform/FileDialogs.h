// Open and save dialogs as requests that a frontend answers: the console
// asks for a path, the headless frontend cancels, and tests script the
// answers in advance.
#pragma once
#include <functional>
#include <string>

namespace Platform {

struct FileDialogRequest {
  bool save = false;
  std::string prompt;       // the window title
  std::string actionLabel;  // the action button's label
  std::string startFolder;  // slash path; empty: the current folder
  std::string defaultName;  // save dialogs
  bool doAllButton = false;   // the "Do all files" button is offered
  bool filterSwitch = false;  // the check box that shows all files
  // Which files the caller accepts (all when empty), by the folder they
  // are in (the folder shown or typed, a slash path) and their name: a
  // program is one in its own folder, wherever the user went.
  std::function<bool(const std::string& folder, const std::string& name)> acceptable;
  // What the accepted files are ("Programs"), for a dialog whose test is
  // not one of extensions; the type box shows it.
  std::string acceptedKind;
};

struct FileDialogReply {
  bool chosen = false;   // a file was chosen and confirmed
  bool doAll = false;    // "Do all files": `folder` is the folder shown
  bool showAll = false;  // the check box was on
  std::string path;      // the chosen file, an absolute slash path
  std::string folder;    // the folder shown when the dialog ended
};

FileDialogReply RunFileDialog(const FileDialogRequest& request);
// Tests: the answer of the next dialog (answers are used in order).
void ScriptFileDialog(const FileDialogReply& reply);
void ClearScriptedFileDialogs();

}  // namespace Platform
