#ifndef VX4_APP_WIDGETS_APPINFO_H
#define VX4_APP_WIDGETS_APPINFO_H

// Fixed texts about the program and its maker, shown by the error messages
// and the about and support dialogs. Kept in one place so that they are
// changed once.
namespace vx4::appinfo {

constexpr const char *applicationName = "Vexa4";
constexpr const char *organizationName = "Ostrevin S.R.L.";

constexpr int versionMajor = 1;
constexpr int versionMinor = 11;
constexpr int versionPatch = 8;

constexpr const char *legalNotice = "Copyright (C) 2018-2025 Ostrevin S.R.L.";
constexpr const char *infoEmail = "info@ostrevin.com";
constexpr const char *supportEmail = "support@ostrevin.com";
constexpr const char *webAddress = "www.ostrevin.com";
constexpr const char *qtWebAddress = "https://www.qt.io";

} // namespace vx4::appinfo

#endif
