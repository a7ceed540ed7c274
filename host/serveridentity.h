#pragma once

// The module's counterparts on the server tiers. The W queries hand out the
// addresses of these arrays themselves, so they live as long as the library.
namespace ServerIdentity {

// The remote data module on the application server.
inline constexpr char16_t kGuid[] = u"{22FE1652-48E2-4911-A421-385C8AA7DFC2}";
inline constexpr char16_t kName[] = u"ZNmPrdef.ZNmPrdefDmr";
// The second tier: class identifier, component name, public-key token.
inline constexpr char16_t kGuidNet[] = u"{6499AFFF-4672-4B97-B373-9F3AE9C58F0A}";
inline constexpr char16_t kNameNet[] = u"ZNmPrdefBD.ZNmPrdef";
inline constexpr char16_t kPublicKeyToken[] = u"5e1f3c0a9b2d7e64";

}  // namespace ServerIdentity
