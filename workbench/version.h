#pragma once

#include <QString>

// The program's one version text, "major.minor.patch" where the patch may
// carry a suffix after "-", and its four-number form. A part that is missing
// or not a 32-bit decimal number reads as 0. The overloads taking a text
// read that text instead.
extern const QString VersionText;

int versionMajor();
int versionMinor();
int versionPatch();
// "major.minor.patch.0".
QString versionString();

int versionMajor(const QString &text);
int versionMinor(const QString &text);
int versionPatch(const QString &text);
QString versionString(const QString &text);
