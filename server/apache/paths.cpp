// The runtime directories of one module build. This file alone is compiled
// per module; the rest of the layer once for all of them.
#include "layer.h"

const char* qiv_conf_dir() { return KESTOVAL_CONF_DIR; }
const char* qiv_log_dir() { return KESTOVAL_LOG_DIR; }
