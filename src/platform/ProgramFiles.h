// Where the program's own files lie. A portable copy (the build tree, or an
// unpacked folder with the Help folder beside the executable) keeps them all
// beside the executable. An installed copy (the executable in a prefix's
// bin/, its shared files in the prefix's share/quillmarsh/) keeps the options
// in $XDG_CONFIG_HOME/quillmarsh/, the recordings list and what belongs with
// it in $XDG_DATA_HOME/quillmarsh/, and reads the help page and the version
// file from share/quillmarsh/. Only the folders differ; the files and the
// rules of reading and writing them are the same in both.
#pragma once

#include <string>

namespace platform {

enum class ProgramLayout { Portable, Installed };

// The layout of the running copy, decided from the executable's path (see
// Module.h): Installed when the executable lies in a directory named "bin"
// with no Help folder beside it and the prefix holds share/quillmarsh/;
// Portable otherwise.
ProgramLayout CurrentLayout();

// Each ends in "/". The two per-user folders of an installed copy are
// created (for this user only) when missing, so that a first write there
// finds its folder; a folder that cannot be made is still named, and the
// write into it then fails with its own message.
std::string SettingsDirectory(); // the options file
std::string UserDataDirectory(); // the recordings list and its companions
std::string SharedDirectory();   // the help page and init.ini; read only

} // namespace platform
