/*
 * Defines both links from macros that the build must supply.
 */
#include "app/Links.h"

namespace qm {

const std::string_view HomePageLink = QM_HOMEPAGE_LINK;
const std::string_view SupportMailLink = QM_SUPPORT_MAIL_LINK;

} // namespace qm
