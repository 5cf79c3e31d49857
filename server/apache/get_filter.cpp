// GET response filter "o-qiv-resource-1".
#include "layer.h"

apr_status_t kestoval_o_filter(ap_filter_t* f, apr_bucket_brigade* bb) {
    return ap_pass_brigade(f->next, bb);
}
