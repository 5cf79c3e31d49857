# Build settings shared by the module and the client. One definition for both
# deliverables: the digest salts must agree on the wire.
set(KESTOVAL_CONF_DIR "/usr/kestoval/" CACHE STRING "Directory of kestoval.ini, rule lists and templates (trailing /)")
set(KESTOVAL_LOG_DIR "/var/log/kestoval/" CACHE STRING "Directory of the hourly firewall log (trailing /)")
set(KESTOVAL_DIGEST_SALT "qzv" CACHE STRING "Three lower-case letters joined to passwords and digests")
set(KESTOVAL_SITE_SALT "n7Rw2kLp9QxT4vZe" CACHE STRING "Sixteen characters mixed into the IIS site digest")
set(KESTOVAL_PRODUCT_HOST "www.nuvaro.net" CACHE STRING "Product site host shown on block pages and log heads")
set(KESTOVAL_NO_ENCODING_TOKEN "kestoval-plain" CACHE STRING "Accept-Encoding replacement that names no content coding")
set(KESTOVAL_MEMBER_SITE "https://vip.nuvaro.net" CACHE STRING "Base address of the member site")
set(KESTOVAL_MEMBER_LIST_SITE "https://list.nuvaro.net" CACHE STRING "Base address of the member list site")
set(KESTOVAL_PRODUCT_SITE "https://www.nuvaro.net" CACHE STRING "Base address of the product site")

string(LENGTH "${KESTOVAL_DIGEST_SALT}" _salt_len)
if(NOT _salt_len EQUAL 3)
  message(FATAL_ERROR "KESTOVAL_DIGEST_SALT must be three letters")
endif()
string(LENGTH "${KESTOVAL_SITE_SALT}" _salt_len)
if(NOT _salt_len EQUAL 16)
  message(FATAL_ERROR "KESTOVAL_SITE_SALT must be sixteen characters")
endif()

# Tests run their own private httpd; the module built for them reads and
# writes below this directory. It is per build tree so that two checkouts can
# test side by side, and outside the build tree because the server's worker
# user must be able to reach it.
string(MD5 _tree_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_tree_hash}" 0 10 _tree_hash)
set(KESTOVAL_TEST_ROOT "/tmp/kestoval-it-${_tree_hash}" CACHE STRING "Runtime root of the module built for integration tests")

set(KESTOVAL_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${KESTOVAL_GENERATED_DIR}/kestoval/build_settings.h @ONLY)
add_library(kestoval_settings INTERFACE)
target_include_directories(kestoval_settings INTERFACE ${KESTOVAL_GENERATED_DIR})
