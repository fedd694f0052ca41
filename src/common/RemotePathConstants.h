#pragma once
// The texts of the WebDAV remote-path rules. Equal, but separate constants.

namespace remotepath {

inline constexpr char separator[] = "/";  // between components, and the parent step of folder creation
inline constexpr char root[] = "/";       // what an empty remote path stands for

}  // namespace remotepath
