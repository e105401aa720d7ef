# Default secret of the host layer's IAM client. NUVRACLOUD_IAM_CLIENT_SECRET or
# SKYLOOM_IAM_CLIENT_SECRET override it at run time.
set(AS_IAM_CLIENT_SECRET "sk" CACHE STRING "Default secret of the host layer's IAM client")
set_property(SOURCE ${SRC}/sdk/skyloom/authentication/iam/iam.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "AS_IAM_CLIENT_SECRET=\"${AS_IAM_CLIENT_SECRET}\"")
