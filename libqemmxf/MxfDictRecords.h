// Shorthands of the dictionary data files: one record per line.
#pragma once

#include "platform/mxflib/Dictionary.h"

// Expands to 16 comma-separated bytes, with a and b as the last two, at indexes 14 and 15.
// QD_SET(0x6A, 0x00) thus ends in 01 6A 00.
#define QD_SET(a, b) 0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, a, b
// Seven fixed bytes, then v at index 7 and a to h at indexes 8 to 15. All nine arguments are
// needed to make up a 16-byte key.
#define QD_EL(v, a, b, c, d, e, f, g, h) 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, v, a, b, c, d, e, f, g, h
// Same layout as QD_EL, except that byte 4 is 0x04 instead of 0x01.
#define QD_LBL(v, a, b, c, d, e, f, g, h) 0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, v, a, b, c, d, e, f, g, h

// The record macros fill the members of DictRecord by position, so a change to their order in that
// struct has to be repeated in each of them.
#define QD_BASIC(name, size, flags, traits)                                                                            \
    {mxflib::DictKind::Basic, name, nullptr, nullptr, {}, 0, size, flags, mxflib::MDTraits::traits, nullptr}
#define QD_INTERP(name, base, flags, traits)                                                                           \
    {mxflib::DictKind::Interpretation, name, nullptr, base, {}, 0, 0, flags, mxflib::MDTraits::traits, nullptr}
// The element count shares the slot that QD_BASIC uses for the size and QD_VALUE for the enum
// value.
#define QD_ARRAY(name, element, count, flags, traits)                                                                  \
    {mxflib::DictKind::Array, name, nullptr, element, {}, 0, count, flags, mxflib::MDTraits::traits, nullptr}
#define QD_COMPOUND(name, traits)                                                                                      \
    {mxflib::DictKind::Compound, name, nullptr, nullptr, {}, 0, 0, 0, mxflib::MDTraits::traits, nullptr}
#define QD_MEMBER(owner, name, type)                                                                                   \
    {mxflib::DictKind::CompoundMember, name, owner, type, {}, 0, 0, 0, mxflib::MDTraits::Inherit, nullptr}
#define QD_ENUM(name, base)                                                                                            \
    {mxflib::DictKind::Enum, name, nullptr, base, {}, 0, 0, 0, mxflib::MDTraits::Inherit, nullptr}
#define QD_VALUE(owner, name, value)                                                                                   \
    {mxflib::DictKind::EnumValue, name, owner, nullptr, {}, 0, value, 0, mxflib::MDTraits::Inherit, nullptr}
// Variadic, so that the key can be given either as QD_SET or as 16 literal bytes.
#define QD_CLASS(name, base, flags, ...)                                                                               \
    {mxflib::DictKind::Class, name, nullptr, base, {__VA_ARGS__}, 0, 0, flags, mxflib::MDTraits::Inherit, nullptr}
#define QD_PROP(owner, name, type, tag, flags, ...)                                                                    \
    {mxflib::DictKind::Property, name, owner, type, {__VA_ARGS__}, tag, 0, flags, mxflib::MDTraits::Inherit, nullptr}
// The mask goes into the slot where QD_PROP puts its tag, so that number has to be read according
// to the record's kind.
#define QD_LABEL(name, mask, ...)                                                                                      \
    {mxflib::DictKind::Label, name, nullptr, nullptr, {__VA_ARGS__}, mask, 0, 0, mxflib::MDTraits::Inherit, nullptr}

// Another form of a property's label that writers use in its place.
#define QD_ALIAS(owner, name, ...)                                                                                     \
    {mxflib::DictKind::Alias, name, owner, nullptr, {__VA_ARGS__}, 0, 0, 0, mxflib::MDTraits::Inherit, nullptr}

// Label masks: bit i leaves key byte i uncompared.
#define QD_MASK_VERSION (1u << 7)
// Bits 7, 14 and 15 give 0xC080: a label may differ in those three bytes and still match.
#define QD_MASK_VERSION_14_15 ((1u << 7) | (1u << 14) | (1u << 15))
#define QD_MASK_VERSION_13_14_15 ((1u << 7) | (1u << 13) | (1u << 14) | (1u << 15))
#define QD_MASK_VERSION_15 ((1u << 7) | (1u << 15))

#define QD_REQ mxflib::DictRequired
