// The maker's web page and support mail link, fixed when the program is built
// (QM_HOMEPAGE_LINK, QM_SUPPORT_MAIL_LINK).
#pragma once

#include <string_view>

namespace qm {

extern const std::string_view HomePageLink;
extern const std::string_view SupportMailLink;

} // namespace qm
