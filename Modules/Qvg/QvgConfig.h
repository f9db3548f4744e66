// Build variant of the engine libraries. Every engine source is compiled twice:
// once with QV_VARIANT_TARVIK=1 (the cross-compiler) and once with
// QV_VARIANT_KORVO=1 (the terminal's embedded engine). Code tests the variant
// only through these two macros.
#pragma once

#if !defined(QV_VARIANT_TARVIK)
#define QV_VARIANT_TARVIK 0
#endif
#if !defined(QV_VARIANT_KORVO)
#define QV_VARIANT_KORVO 0
#endif
#if QV_VARIANT_TARVIK + QV_VARIANT_KORVO != 1
#error "exactly one of QV_VARIANT_TARVIK and QV_VARIANT_KORVO must be 1"
#endif
