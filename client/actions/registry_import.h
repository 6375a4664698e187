// The registry import list QORRegImp.rif: each listed .reg file imported with the system's
// registry editor.
#pragma once

namespace qor::client {
class TUpdate;
}

namespace qor::client::actions {

// Gated by CfgRegistryKeyImporter of u.ConnectFile(), which it writes back as 0; the list and
// the .reg files lie in u.Run().exeDir. True when every listed file that exists was imported,
// or when the import was not requested.
bool RegistryKeyImporter(TUpdate& u);

}  // namespace qor::client::actions
