#include "app/reload_status.h"

namespace app {

ReloadStatus reloadStatus;

} // namespace app
