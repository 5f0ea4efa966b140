/*
 * Declares the configuration keys as extern constants, so every reader shares the one set of
 * definitions in hnsettings.cpp rather than holding its own copy. Each key is an HNSetting of
 * bool, int or QString that pairs the key text with its default. The keys fall into general keys,
 * chart lines and the add and subtract column flags.
 */
#pragma once

#include "framework/core/hnsetting.h"

#include <QString>

// The system's configuration keys. Each identifier is its key text without
// the dots ("Log.Level" is LogLevel). Defaults that depend on the home
// directory are taken once, when the process starts.
namespace HN::Settings {

// General keys.
extern const HNSetting<QString> ApplicationAttachmentDir;
extern const HNSetting<QString> ApplicationCSVDir;
extern const HNSetting<int> ApplicationDisplayTheme;
extern const HNSetting<int> ApplicationGridSize;
extern const HNSetting<QString> ApplicationHPLFDir;
extern const HNSetting<QString> ApplicationModelDir;
extern const HNSetting<int> AppDriverNodeCount;
// Its default sits in the base's Repo subfolder, while the four Application folder keys above
// default to the base itself.
extern const HNSetting<QString> AppDriverRepoDir;
extern const HNSetting<int> AppDriverThreadCount;
extern const HNSetting<int> DataManagerDBTimeout;
// The unit is in the name: minutes here, and seconds for the two TaskManager keys below that end
// in Sec.
extern const HNSetting<int> EngineGCPeriodMinutes;
extern const HNSetting<int> EngineTaskManagerMaxErrors;
extern const HNSetting<int> EngineTaskManagerMaxTaskCleanup;
extern const HNSetting<int> EngineTaskManagerNodeLostTimeoutSec;
extern const HNSetting<int> EngineTaskManagerPollPeriodSec;
// LogDepth, LogDir and LogLevel fit Logger::open's depth, dir and level arguments in type: int,
// QString and int.
extern const HNSetting<int> LogDepth;
extern const HNSetting<QString> LogDir;
// Logger::open compares levels as numbers, so a value above 5 enables Debug too and a negative one
// disables every level.
extern const HNSetting<int> LogLevel;
extern const HNSetting<bool> LossGraphAggregate;
extern const HNSetting<bool> LossGraphOccurrence;
extern const HNSetting<int> LossGraphZoom;
extern const HNSetting<bool> LossSummaryAggregate;
extern const HNSetting<bool> LossSummaryOccurrence;

// Lines of the loss viewer's exceedance chart.
extern const HNSetting<bool> LossGraphLine5;
// Each line key is a separate bool, and all of them default to true.
extern const HNSetting<bool> LossGraphLine10;
extern const HNSetting<bool> LossGraphLine25;
extern const HNSetting<bool> LossGraphLine50;
extern const HNSetting<bool> LossGraphLine100;
extern const HNSetting<bool> LossGraphLine250;
extern const HNSetting<bool> LossGraphLine500;
extern const HNSetting<bool> LossGraphLineAAL;
extern const HNSetting<bool> LossGraphLineZero;

// Columns added to or subtracted from the loss viewer's net loss.
extern const HNSetting<bool> LossViewLayerBonusAdd;
// Each column has separate Add and Subtract keys, and the layer set covers twelve columns, from
// Bonus to User5, in 24 keys.
extern const HNSetting<bool> LossViewLayerBonusSubtract;
extern const HNSetting<bool> LossViewLayerBrokerageAdd;
extern const HNSetting<bool> LossViewLayerBrokerageSubtract;
extern const HNSetting<bool> LossViewLayerLayerAdd;
extern const HNSetting<bool> LossViewLayerLayerSubtract;
extern const HNSetting<bool> LossViewLayerPremiumAdd;
extern const HNSetting<bool> LossViewLayerPremiumSubtract;
extern const HNSetting<bool> LossViewLayerRIPAdd;
extern const HNSetting<bool> LossViewLayerRIPSubtract;
extern const HNSetting<bool> LossViewLayerSubjectAdd;
extern const HNSetting<bool> LossViewLayerSubjectSubtract;
extern const HNSetting<bool> LossViewLayerTaxAdd;
extern const HNSetting<bool> LossViewLayerTaxSubtract;
extern const HNSetting<bool> LossViewLayerUser1Add;
extern const HNSetting<bool> LossViewLayerUser1Subtract;
extern const HNSetting<bool> LossViewLayerUser2Add;
extern const HNSetting<bool> LossViewLayerUser2Subtract;
extern const HNSetting<bool> LossViewLayerUser3Add;
extern const HNSetting<bool> LossViewLayerUser3Subtract;
extern const HNSetting<bool> LossViewLayerUser4Add;
extern const HNSetting<bool> LossViewLayerUser4Subtract;
extern const HNSetting<bool> LossViewLayerUser5Add;
extern const HNSetting<bool> LossViewLayerUser5Subtract;
extern const HNSetting<bool> LossViewSubjectBonusAdd;
extern const HNSetting<bool> LossViewSubjectBonusSubtract;
extern const HNSetting<bool> LossViewSubjectBrokerageAdd;
extern const HNSetting<bool> LossViewSubjectBrokerageSubtract;
extern const HNSetting<bool> LossViewSubjectLayerAdd;
extern const HNSetting<bool> LossViewSubjectLayerSubtract;
extern const HNSetting<bool> LossViewSubjectPremiumAdd;
extern const HNSetting<bool> LossViewSubjectPremiumSubtract;
extern const HNSetting<bool> LossViewSubjectRIPAdd;
extern const HNSetting<bool> LossViewSubjectRIPSubtract;
extern const HNSetting<bool> LossViewSubjectSubjectAdd;
extern const HNSetting<bool> LossViewSubjectSubjectSubtract;
extern const HNSetting<bool> LossViewSubjectTaxAdd;
extern const HNSetting<bool> LossViewSubjectTaxSubtract;
extern const HNSetting<bool> LossViewSubjectUser1Add;
extern const HNSetting<bool> LossViewSubjectUser1Subtract;
extern const HNSetting<bool> LossViewSubjectUser2Add;
extern const HNSetting<bool> LossViewSubjectUser2Subtract;
extern const HNSetting<bool> LossViewSubjectUser3Add;
extern const HNSetting<bool> LossViewSubjectUser3Subtract;
extern const HNSetting<bool> LossViewSubjectUser4Add;
extern const HNSetting<bool> LossViewSubjectUser4Subtract;
extern const HNSetting<bool> LossViewSubjectUser5Add;
extern const HNSetting<bool> LossViewSubjectUser5Subtract;

} // namespace HN::Settings
