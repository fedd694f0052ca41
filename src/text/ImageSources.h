#pragma once
// Where the pictures of a note's images come from, run on the picture threads: the device's ".image" folder (for a
// WebDAV device fetched from its server when the local copy is missing), and the per-user "cache_image"
// folder filled from the image endpoint. Every name taken from a URL passes the path guard first.
#include <QImage>
#include <optional>
#include <string>

#include "text/ImageEndpoint.h"

namespace text {

// What a load needs, copied on the UI thread.
struct ImageRequest {
  std::string url;
  std::string deviceRoot;  // "" without a device
  bool deviceLocal = true;
};

// A "local://" URL: its picture from the device; a null image for a file that is no picture; nothing when
// there is no device, the name is refused or the file is missing (after one try on the server; a file the
// server does not have is not asked for again in this session).
std::optional<QImage> LoadDeviceImage(const ImageRequest& request);
// The device image is there again (saved or pasted): a later load may ask the server for it.
void ForgetMissingDeviceImage(const std::string& deviceRoot, const std::string& fileName);
// Any other URL: its picture from "cache_image/", or downloaded from the image endpoint (the stored settings by
// default) and then cached as PNG; a null image for a cached file that is no picture; nothing when neither has it.
std::optional<QImage> LoadRemoteImage(const ImageRequest& request,
                                      const ImageEndpoint& endpoint = ImageEndpoint::FromSettings());
// The file of an image name in the device's ".image" folder; "" when refused (also when links lead it out of
// the device).
std::string DeviceImagePath(const std::string& deviceRoot, const std::string& fileName);
// The per-user cache file of an image name; "" when refused.
std::string CachedImagePath(const std::string& fileName);

}  // namespace text
