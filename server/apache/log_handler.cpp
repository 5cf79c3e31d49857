// "/qivReadApacheLog/" commands.
#include "layer.h"

int qivreadlog_handler(request_rec*) { return DECLINED; }
