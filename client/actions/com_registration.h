// The DLL/OCX registration list QORDllOcx.rif: each library that applies to this operating
// system registered with the system's registrar.
#pragma once

namespace qor::client {
class TUpdate;
}

namespace qor::client::actions {

// Gated by CfgOcxDllRegistrator of u.ConnectFile(), which it writes back as 0; the list and
// the libraries lie in u.Run().exeDir. True when every applicable library was registered, or
// when the registration was not requested.
bool OcxDllRegistrator(TUpdate& u);

}  // namespace qor::client::actions
