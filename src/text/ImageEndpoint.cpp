/*
 * Reads the image endpoint's origin and CA path from the key-value store, and downloads one file
 * below "/markdown/" at that origin over HTTPS. Server certificates are verified, redirects are
 * not followed, and time-outs apply. An extra CA file is read into memory and its certificates are
 * added to a store that also holds the system defaults. Headers and body pass through two
 * callbacks that record the status and stop the transfer once the declared or received size passes
 * the cap.
 */
#include "text/ImageEndpoint.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <QUrl>

#include "common/FileUtil.h"
#include "common/Log.h"
#include "storage/RedisDB.h"

namespace text {
namespace {

// Adds the PEM certificates of the file to the store. The file is read as every file a setting names is:
// OpenSSL would open a FIFO at the path and wait on it.
bool AddCertificates(X509_STORE* store, const std::string& path) {
  const std::optional<std::string> bytes = ReadFileBytes(path, kMaxCertificateFileRead);
  if (!bytes) return false;
  BIO* bio = BIO_new_mem_buf(bytes->data(), int(bytes->size()));
  if (!bio) return false;
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!infos) return false;
  int added = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    // Entries without a certificate are skipped; the function is true only when at least one
    // certificate was added.
    if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1) ++added;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  return added > 0;
}

}  // namespace

ImageEndpoint ImageEndpoint::FromSettings() {
  ImageEndpoint endpoint;
  RedisDB* store = RedisDB::GetInstance();
  endpoint.origin = store->get(kImageEndpointKey);
  endpoint.caPath = store->get(kImageEndpointCaKey);
  return endpoint;
}

std::optional<std::string> DownloadMarkdownImage(const ImageEndpoint& endpoint, const std::string& fileName) {
  if (endpoint.origin.empty()) return std::nullopt;
  const QUrl origin(QString::fromStdString(endpoint.origin), QUrl::StrictMode);
  if (!origin.isValid() || origin.scheme() != QLatin1String("https") || origin.host().isEmpty()) {
    LOG_WARN("image endpoint %s is not an https origin; no download", endpoint.origin.c_str());
    return std::nullopt;
  }
  // The port defaults to 443 when the origin names none.
  httplib::SSLClient client(origin.host(QUrl::FullyEncoded).toStdString(), origin.port(443));
  client.enable_server_certificate_verification(true);
  if (!endpoint.caPath.empty()) {
    // The CA file is trusted besides the system's store.
    X509_STORE* store = X509_STORE_new();
    X509_STORE_set_default_paths(store);
    // On failure the store still holds the system defaults and is still given to the client.
    if (!AddCertificates(store, endpoint.caPath))
      LOG_WARN("cannot read the image endpoint's CA file %s", endpoint.caPath.c_str());
    client.set_ca_cert_store(store);  // owned by the client from here
  }
  client.set_connection_timeout(endpoint.connectTimeout.count());
  client.set_read_timeout(endpoint.readTimeout.count());
  client.set_write_timeout(endpoint.readTimeout.count());
  client.set_follow_location(false);
  // The name is escaped here whole: "?", "#" or "/" in it stay part of the name.
  client.set_url_encode(false);
  // Every reserved character is escaped, so "a b/c.png" becomes "/markdown/a%20b%2Fc.png".
  const std::string path = "/markdown/" + QUrl::toPercentEncoding(QString::fromStdString(fileName)).toStdString();

  std::string body;
  bool tooLarge = false;
  int status = 0;
  const uint64_t cap = endpoint.maxBody;
  httplib::Result result = client.Get(
      path,
      [&](const httplib::Response& response) {
        status = response.status;
        // Returning false cancels the request; the status stays recorded for the log below.
        if (response.status < 200 || response.status > 299) return false;
        if (response.has_header("Content-Length") &&
            std::strtoull(response.get_header_value("Content-Length").c_str(), nullptr, 10) > cap) {
          tooLarge = true;
          return false;
        }
        return true;
      },
      [&](const char* data, size_t length) {
        // The check comes before appending, so the body never grows past the cap.
        if (body.size() + length > cap) {
          tooLarge = true;
          return false;
        }
        body.append(data, length);
        return true;
      });
  const std::string where = endpoint.origin + path;
  // This is checked first because a cancelled transfer also leaves the result in error.
  if (tooLarge) {
    LOG_WARN("image download %s refused: larger than %llu bytes", where.c_str(), (unsigned long long)cap);
    return std::nullopt;
  }
  // Status 0 means no reply arrived (connection, TLS or time-out), so the client's error is logged
  // instead.
  if (status < 200 || status > 299) {
    LOG_WARN("image download %s failed: status %d (%s)", where.c_str(), status,
             status == 0 ? httplib::to_string(result.error()).c_str() : "reply");
    return std::nullopt;
  }
  // A 2xx status with a failed result means the body stopped partway.
  if (!result) {
    LOG_WARN("image download %s cut off: %s", where.c_str(), httplib::to_string(result.error()).c_str());
    return std::nullopt;
  }
  return body;
}

}  // namespace text
