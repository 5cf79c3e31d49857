// Live request table writers.
#include "layer.h"

void qiv_live_init(apr_pool_t*) {}
void qiv_live_insert(request_rec*) {}
void qiv_live_stage(request_rec*) {}
void qiv_live_finish(request_rec*) {}
