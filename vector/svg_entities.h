#pragma once
// Internal entities of an SVG document, expanded before anything else reads
// it. Drawing tools declare namespaces as entities in the DOCTYPE
// (<!ENTITY ns_svg "http://www.w3.org/2000/svg"> ... xmlns="&ns_svg;"), so
// plain-text entities are taken; an entity that holds markup or refers to
// another entity, a parameter entity, an external one (SYSTEM or PUBLIC) and
// more than `max_text` bytes of expanded text in all are refused. The
// expanded document has no DOCTYPE, so the checks and librsvg read the same
// bytes and no XML parser expands anything of its own.

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace tvg {

constexpr size_t SVG_ENTITY_TEXT = 64 << 10;

// False with the reason in `why` when refused. True otherwise: `out` holds
// the expanded document, or stays empty when the document declares no
// entity (it is then read as it is).
bool svg_expand_entities(const char *data, uint32_t size, std::string *out, std::string *why,
                         size_t max_text = SVG_ENTITY_TEXT);

} // namespace tvg
