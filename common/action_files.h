// File names of the lists and settings a version carries for the post-download actions.
// Failure: none (names only).
#pragma once

namespace qor {

inline constexpr const char* kIconConfFile = "QORIconConf.ini";         // shortcuts
inline constexpr const char* kIconProgramsSection = "SECTION_LNK_IN_PROGRAMS_PATH";
inline constexpr const char* kRegImpListFile = "QORRegImp.rif";         // registry import
inline constexpr const char* kDllOcxListFile = "QORDllOcx.rif";         // DLL/OCX registration
inline constexpr const char* kDelFileListFile = "QORDelFile.rif";       // file deletion
inline constexpr const char* kOtherDirsFile = "QOROFile.upd";           // other directories
inline constexpr const char* kAfterRebootBatchFile = "UpdAftRbt.bat";  // their deferred copies
inline constexpr const char* kUninstallListFile = "QORUpdateUninstallPC.dat";  // full uninstall

}  // namespace qor
