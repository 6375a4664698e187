// Smallest check that the cross build works end to end: a static Windows program that reaches
// a loopback FTP server through the bundled libcurl (Schannel build) and prints what it got.
//   wine_smoke.exe ftp://user:password@127.0.0.1:PORT/file
#include <curl/curl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace {

size_t Append(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wine_smoke URL\n");
    return 2;
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 3;
  CURL* curl = curl_easy_init();
  if (!curl) return 3;
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) {
    std::fprintf(stderr, "wine_smoke: %s\n", curl_easy_strerror(rc));
    return 1;
  }
  _setmode(_fileno(stdout), _O_BINARY);  // the bytes as received, no CR added
  std::fwrite(body.data(), 1, body.size(), stdout);
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::fprintf(stderr, "libcurl %s, TLS %s\n", info->version, info->ssl_version ? info->ssl_version : "none");
  return 0;
}
