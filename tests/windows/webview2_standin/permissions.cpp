#include "permissions.hpp"

namespace wv2 {

HRESULT PermissionRequestedArgs::put_State(COREWEBVIEW2_PERMISSION_STATE state) {
  state_ = state;
  return S_OK;
}

HRESULT PermissionRequestedArgs::put_Handled(BOOL value) {
  handled_ = value != FALSE;
  return S_OK;
}

HRESULT PermissionRequestedArgs::put_SavesInProfile(BOOL value) {
  saves_ = value != FALSE;
  return S_OK;
}

}  // namespace wv2
