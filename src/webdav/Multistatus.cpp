/*
 * Turns the XML body of a PROPFIND reply into WebdavEntry records, matching elements by local name
 * so any namespace prefix is accepted. parseMultistatus walks each response element and vets its
 * href for origin, NUL bytes and dot segments. It drops the requested folder itself unless asked
 * to keep it, and fills the entry from the prop of every propstat whose status is 2xx or absent.
 * ETags that fail IsEntityTag are cleared and reported together in one warning after the loop.
 */
#include "webdav/Multistatus.h"

#include <charconv>
#include <pugixml.hpp>
#include <string>

#include "common/Log.h"
#include "common/TextCodec.h"
#include "webdav/CurlUrl.h"
#include "webdav/HttpDate.h"
#include "webdav/RemotePath.h"
#include "webdav/WebdavClient.h"

namespace WebDAV {
namespace {

// "D:href" gives "href"; a name without a colon stays whole.
std::string_view localName(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Returns a null node when nothing matches, which the callers' truth tests reject.
pugi::xml_node child(const pugi::xml_node& parent, std::string_view local) {
  for (const pugi::xml_node& node : parent.children()) {
    if (node.type() == pugi::node_element && localName(node) == local) return node;
  }
  return {};
}

std::string_view trimmed(std::string_view text) {
  // Empty or whitespace-only text gives an empty view, which callers treat as a missing value.
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool isFullUrl(std::string_view href) {
  const size_t scheme = href.find("://");
  return scheme != std::string_view::npos && scheme != 0 && href.find('/') > scheme;
}

// "http://host:port/a/b" gives "/a/b"; a path stays as it is.
std::string_view pathOfHref(std::string_view href) {
  if (!isFullUrl(href)) return href;
  const size_t path = href.find('/', href.find("://") + 3);
  return path == std::string_view::npos ? std::string_view(RemotePath::root) : href.substr(path);
}

bool hasDotSegment(std::string_view path) {
  // Given the decoded href, so an encoded "%2E%2E" is caught too.
  for (const std::string& segment : RemotePath::split(path)) {
    if (segment == "." || segment == "..") return true;
  }
  return false;
}

bool isSuccessStatus(const pugi::xml_node& propstat) {
  const pugi::xml_node status = child(propstat, "status");
  if (!status) return true;
  // "HTTP/1.1 200 OK"
  const std::string_view text = trimmed(status.child_value());
  const size_t space = text.find(' ');
  // Takes the text after the first space: "HTTP/1.1 404 Not Found" fails, and a status with no
  // space fails as well.
  return space != std::string_view::npos && text.substr(space + 1).starts_with('2');
}

uint64_t parseSize(std::string_view text) {
  text = trimmed(text);
  uint64_t value = 0;
  // Trailing junk, a sign, an empty text or overflow all give 0 rather than a partial number:
  // "12a" and "-1" both read as 0.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

bool isCollection(const pugi::xml_node& resourcetype) {
  for (const pugi::xml_node& node : resourcetype.children()) {
    if (node.type() == pugi::node_element && localName(node) == "collection") return true;
  }
  return false;
}

// Only properties that are present get written, so a later successful propstat adds to or
// overwrites an earlier one; a getlastmodified that parseHttpDate rejects sets modified to 0.
void readProperties(const pugi::xml_node& prop, WebdavEntry& entry) {
  if (const pugi::xml_node node = child(prop, "displayname")) entry.displayName = node.child_value();
  if (const pugi::xml_node node = child(prop, "getcontentlength")) entry.size = parseSize(node.child_value());
  if (const pugi::xml_node node = child(prop, "getlastmodified")) entry.modified = parseHttpDate(node.child_value());
  if (const pugi::xml_node node = child(prop, "resourcetype")) entry.isDir = isCollection(node);
  if (const pugi::xml_node node = child(prop, "getetag")) entry.etag = std::string(trimmed(node.child_value()));
}

}  // namespace

std::optional<std::vector<WebdavEntry>> parseMultistatus(std::string_view body, std::string_view folderPath,
                                                        std::string_view origin, bool keepFolder) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(body.data(), body.size());
  if (!parsed) {
    LOG_WARN("listing reply is not well-formed XML: %s at byte %lld", parsed.description(),
             static_cast<long long>(parsed.offset));
    return std::nullopt;
  }
  // The multistatus must sit at the document's top level; well-formed XML of another kind yields
  // nothing.
  const pugi::xml_node multistatus = child(document, "multistatus");
  if (!multistatus) {
    LOG_WARN("listing reply has no multistatus element");
    return std::nullopt;
  }
  const std::string folder = RemotePath::normalize(folderPath, RemotePath::Form::folder);
  std::vector<WebdavEntry> entries;
  size_t foreignEtags = 0;
  std::string firstForeign;
  for (const pugi::xml_node& response : multistatus.children()) {
    if (response.type() != pugi::node_element || localName(response) != "response") continue;
    const std::string_view rawHref = trimmed(child(response, "href").child_value());
    if (rawHref.empty()) {
      LOG_WARN("listing response without href dropped");
      continue;
    }
    // A full URL must share the request origin exactly; one CurlUrl cannot read gives no origin
    // and so never matches.
    if (isFullUrl(rawHref) && CurlUrl(std::string(rawHref)).origin() != std::optional<std::string>(origin)) {
      LOG_WARN("listing href \"%s\" names another server; dropped", SanitizeUtf8(std::string(rawHref)).c_str());
      continue;
    }
    // Decoding comes after taking the path, so an encoded "/" (%2F) becomes a separator here.
    std::string href = RemotePath::percentDecode(pathOfHref(rawHref));
    // Checked after decoding, so "%00" and "%2E%2E" are caught; a "." segment drops the response,
    // although normalize would merely skip it.
    if (href.find('\0') != std::string::npos || hasDotSegment(href)) {
      LOG_WARN("listing href \"%s\" dropped", SanitizeUtf8(std::string(rawHref)).c_str());
      continue;
    }
    // sameResource ignores one trailing "/", so "/dav/Notes" and "/dav/Notes/" both match the
    // request folder "/dav/Notes/".
    if (!keepFolder && RemotePath::sameResource(RemotePath::normalize(href, RemotePath::Form::file), folder)) continue;
    WebdavEntry entry;
    entry.href = std::move(href);
    // Failed propstats, such as a 404 listing unknown properties as empty elements, are skipped so
    // that an empty getcontentlength cannot reset a size.
    for (const pugi::xml_node& propstat : response.children()) {
      if (propstat.type() != pugi::node_element || localName(propstat) != "propstat") continue;
      if (isSuccessStatus(propstat)) readProperties(child(propstat, "prop"), entry);
    }
    if (!entry.etag.empty() && !IsEntityTag(entry.etag)) {
      // Only the first offending href is kept, for the single warning after the loop.
      if (foreignEtags++ == 0) firstForeign = entry.href;
      entry.etag.clear();
    }
    entries.push_back(std::move(entry));
  }
  if (foreignEtags > 0)
    LOG_WARN("listing reply: ETags that are no entity-tag: %zu, the first of \"%s\"; those copies are told by "
             "their time and length", foreignEtags, SanitizeUtf8(firstForeign).c_str());
  return entries;
}

}  // namespace WebDAV
