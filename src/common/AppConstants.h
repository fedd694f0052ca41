#pragma once
// Folder, file and key names that the devices and the device service agree on.

struct AppConstants {
  static constexpr char kCurrentFolder[] = ".";
  static constexpr char kQuickNoteFolder[] = ".quicknote";  // quick notes, in every device root
  static constexpr char kImageFolder[] = ".image";          // pasted and downloaded images, in every device root
  static constexpr char kDeviceRootFolder[] = ".";          // a device root as a relative folder
  static constexpr char kNewNoteName[] = "NewNote";
  static constexpr char kNewFolderName[] = "NewFolder";
  static constexpr char kDevicePersistData[] = "DevicePersistData";
  static constexpr char kLocalDeviceName[] = "local";                 // the local device's name and folder
  static constexpr char kDeviceConfigFile[] = "config.json";          // a WebDAV device's account file
  static constexpr char kCurrentDeviceKey[] = "current_device_path";  // key-value store: the current device
};
