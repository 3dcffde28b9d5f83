/*
 * Reports the major version of the ICU library in use.
 */
#include "icu_idna.hpp"

namespace tesk::url::detail {

int icu_major_version() {
  UVersionInfo version;
  u_getVersion(version);
  return version[0];
}

}  // namespace tesk::url::detail
