// The listener mails its log through libcurl, but seldom: it waits idle for days. Linking
// libcurl loads it and the TLS, Kerberos and LDAP libraries behind it at start, which costs
// about 6 MiB of resident memory for nothing. These definitions of the few functions the
// mail code calls come before libcurl on the link line, so the listener programs do not
// need it at start; libcurl is loaded on the first mail.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <mutex>
#include <optional>

#include "platform/shared_library.h"

namespace {

const std::optional<qor::platform::SharedLibrary>& Library() {
  static std::optional<qor::platform::SharedLibrary> library;
  static std::once_flag once;
  std::call_once(once, [] {
    library = qor::platform::LoadSharedLibrary("libcurl.so.4");
    if (!library) library = qor::platform::LoadSharedLibrary("libcurl.so");
  });
  return library;
}

template <class F>
F Function(const char* name) {
  const auto& library = Library();
  return library ? reinterpret_cast<F>(qor::platform::FindLibraryFunction(*library, name)) : nullptr;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  static const auto f = Function<CURLcode (*)(long)>("curl_global_init");
  return f != nullptr ? f(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  static const auto f = Function<CURL* (*)()>("curl_easy_init");
  return f != nullptr ? f() : nullptr;
}

// The option's number range says the type of its argument.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  static const auto f = Function<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
  if (f == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    rc = f(curl, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    rc = f(curl, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    rc = f(curl, option, va_arg(ap, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    rc = f(curl, option, va_arg(ap, curl_off_t));
  else
    rc = f(curl, option, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
  static const auto f = Function<CURLcode (*)(CURL*)>("curl_easy_perform");
  return f != nullptr ? f(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
  static const auto f = Function<void (*)(CURL*)>("curl_easy_cleanup");
  if (f != nullptr) f(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  static const auto f = Function<const char* (*)(CURLcode)>("curl_easy_strerror");
  return f != nullptr ? f(code) : "libcurl (libcurl.so.4) cannot be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  static const auto f = Function<curl_slist* (*)(curl_slist*, const char*)>("curl_slist_append");
  return f != nullptr ? f(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  static const auto f = Function<void (*)(curl_slist*)>("curl_slist_free_all");
  if (f != nullptr) f(list);
}

}  // extern "C"
