# libsecret keeps WebDAV passwords in the Secret Service.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
list(APPEND data_deps PkgConfig::LIBSECRET)
