// "/qivShowApacheLog/" commands.
#include "layer.h"

int qivShowApacheLog_handler(request_rec*) { return DECLINED; }
