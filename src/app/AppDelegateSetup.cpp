#include "app/AppDelegate.h"

namespace velmora {

void AppDelegate::applicationOpenURLs(const std::vector<std::string>&) {}

void AppDelegate::handleSetupURL(const std::string&) {}

void AppDelegate::applyKey(const std::string&, bool) {}

void AppDelegate::configureSetup() {}

} // namespace velmora
