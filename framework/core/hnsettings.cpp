/*
 * Defines each configuration key declared in the header as a constant global, pairing its key text
 * with its default and built during static initialization. Folder defaults derive from one base
 * folder under the home directory, with the repository in its Repo subfolder and the logs in Logs.
 * Numeric keys carry their unit in the key name where they have one. The Add and Subtract flags
 * come in one pair per column, kept separately for the Layer and the Subject views.
 */
#include "framework/core/hnsettings.h"

#include <QDir>

namespace HN::Settings {

namespace {
// Defined first so that every default below that uses it sees it built.
const QString base = QDir::homePath() + QStringLiteral("/ZR/Vornick");
}

// The attachment, CSV, HPLF and model folders all default to the base folder itself, so they share
// one directory until configured apart.
const HNSetting<QString> ApplicationAttachmentDir{QStringLiteral("Application.AttachmentDir"), base};
const HNSetting<QString> ApplicationCSVDir{QStringLiteral("Application.CSVDir"), base};
const HNSetting<int> ApplicationDisplayTheme{QStringLiteral("Application.DisplayTheme"), 2};
const HNSetting<int> ApplicationGridSize{QStringLiteral("Application.GridSize"), 10};
const HNSetting<QString> ApplicationHPLFDir{QStringLiteral("Application.HPLFDir"), base};
const HNSetting<QString> ApplicationModelDir{QStringLiteral("Application.ModelDir"), base};
const HNSetting<int> AppDriverNodeCount{QStringLiteral("AppDriver.NodeCount"), 2};
// Unlike the folders above, the repository gets its own Repo subfolder of the base.
const HNSetting<QString> AppDriverRepoDir{QStringLiteral("AppDriver.RepoDir"), base + QStringLiteral("/Repo")};
const HNSetting<int> AppDriverThreadCount{QStringLiteral("AppDriver.ThreadCount"), 4};
const HNSetting<int> DataManagerDBTimeout{QStringLiteral("DataManager.DBTimeout"), 60000};
// A default of 60 minutes makes one collection period an hour.
const HNSetting<int> EngineGCPeriodMinutes{QStringLiteral("Engine.GC.PeriodMinutes"), 60};
const HNSetting<int> EngineTaskManagerMaxErrors{QStringLiteral("Engine.TaskManager.MaxErrors"), 10};
const HNSetting<int> EngineTaskManagerMaxTaskCleanup{QStringLiteral("Engine.TaskManager.MaxTaskCleanup"), 1000};
// At the default poll period of 15 seconds, a 120-second node-lost timeout spans eight polls.
const HNSetting<int> EngineTaskManagerNodeLostTimeoutSec{QStringLiteral("Engine.TaskManager.NodeLostTimeoutSec"), 120};
const HNSetting<int> EngineTaskManagerPollPeriodSec{QStringLiteral("Engine.TaskManager.PollPeriodSec"), 15};
// As the depth given to Logger::open, 5 keeps the five newest earlier logs, renamed -02 to -06,
// beside the new -01, so up to six files exist after a start.
const HNSetting<int> LogDepth{QStringLiteral("Log.Depth"), 5};
// Logger::open treats the text stdout as standard output rather than a folder; this default is a
// real folder under the base.
const HNSetting<QString> LogDir{QStringLiteral("Log.Dir"), base + QStringLiteral("/Logs")};
// As Logger::open's level, 3 enables Critical, Error, Warning and Notice (levels 0 to 3) for every
// system and leaves Info and Debug off.
const HNSetting<int> LogLevel{QStringLiteral("Log.Level"), 3};
// The graph and the summary each keep their own Aggregate and Occurrence flags, and both default
// to aggregate on and occurrence off.
const HNSetting<bool> LossGraphAggregate{QStringLiteral("LossGraph.Aggregate"), true};
const HNSetting<bool> LossGraphOccurrence{QStringLiteral("LossGraph.Occurrence"), false};
const HNSetting<int> LossGraphZoom{QStringLiteral("LossGraph.Zoom"), 100};
const HNSetting<bool> LossSummaryAggregate{QStringLiteral("LossSummary.Aggregate"), true};
const HNSetting<bool> LossSummaryOccurrence{QStringLiteral("LossSummary.Occurrence"), false};

// Every line key here, the AAL and zero lines included, defaults to true.
const HNSetting<bool> LossGraphLine5{QStringLiteral("LossGraph.Line5"), true};
const HNSetting<bool> LossGraphLine10{QStringLiteral("LossGraph.Line10"), true};
const HNSetting<bool> LossGraphLine25{QStringLiteral("LossGraph.Line25"), true};
const HNSetting<bool> LossGraphLine50{QStringLiteral("LossGraph.Line50"), true};
const HNSetting<bool> LossGraphLine100{QStringLiteral("LossGraph.Line100"), true};
const HNSetting<bool> LossGraphLine250{QStringLiteral("LossGraph.Line250"), true};
const HNSetting<bool> LossGraphLine500{QStringLiteral("LossGraph.Line500"), true};
const HNSetting<bool> LossGraphLineAAL{QStringLiteral("LossGraph.LineAAL"), true};
const HNSetting<bool> LossGraphLineZero{QStringLiteral("LossGraph.LineZero"), true};

// In each Add and Subtract pair at most one default is true. In the layer view, bonus, brokerage,
// layer and tax default to added, while premium and RIP default to subtracted.
const HNSetting<bool> LossViewLayerBonusAdd{QStringLiteral("LossView.Layer.BonusAdd"), true};
const HNSetting<bool> LossViewLayerBonusSubtract{QStringLiteral("LossView.Layer.BonusSubtract"), false};
const HNSetting<bool> LossViewLayerBrokerageAdd{QStringLiteral("LossView.Layer.BrokerageAdd"), true};
const HNSetting<bool> LossViewLayerBrokerageSubtract{QStringLiteral("LossView.Layer.BrokerageSubtract"), false};
const HNSetting<bool> LossViewLayerLayerAdd{QStringLiteral("LossView.Layer.LayerAdd"), true};
const HNSetting<bool> LossViewLayerLayerSubtract{QStringLiteral("LossView.Layer.LayerSubtract"), false};
const HNSetting<bool> LossViewLayerPremiumAdd{QStringLiteral("LossView.Layer.PremiumAdd"), false};
const HNSetting<bool> LossViewLayerPremiumSubtract{QStringLiteral("LossView.Layer.PremiumSubtract"), true};
const HNSetting<bool> LossViewLayerRIPAdd{QStringLiteral("LossView.Layer.RIPAdd"), false};
const HNSetting<bool> LossViewLayerRIPSubtract{QStringLiteral("LossView.Layer.RIPSubtract"), true};
// Subject and the five user columns default to neither added nor subtracted in the layer view.
const HNSetting<bool> LossViewLayerSubjectAdd{QStringLiteral("LossView.Layer.SubjectAdd"), false};
const HNSetting<bool> LossViewLayerSubjectSubtract{QStringLiteral("LossView.Layer.SubjectSubtract"), false};
const HNSetting<bool> LossViewLayerTaxAdd{QStringLiteral("LossView.Layer.TaxAdd"), true};
const HNSetting<bool> LossViewLayerTaxSubtract{QStringLiteral("LossView.Layer.TaxSubtract"), false};
const HNSetting<bool> LossViewLayerUser1Add{QStringLiteral("LossView.Layer.User1Add"), false};
const HNSetting<bool> LossViewLayerUser1Subtract{QStringLiteral("LossView.Layer.User1Subtract"), false};
const HNSetting<bool> LossViewLayerUser2Add{QStringLiteral("LossView.Layer.User2Add"), false};
const HNSetting<bool> LossViewLayerUser2Subtract{QStringLiteral("LossView.Layer.User2Subtract"), false};
const HNSetting<bool> LossViewLayerUser3Add{QStringLiteral("LossView.Layer.User3Add"), false};
const HNSetting<bool> LossViewLayerUser3Subtract{QStringLiteral("LossView.Layer.User3Subtract"), false};
const HNSetting<bool> LossViewLayerUser4Add{QStringLiteral("LossView.Layer.User4Add"), false};
const HNSetting<bool> LossViewLayerUser4Subtract{QStringLiteral("LossView.Layer.User4Subtract"), false};
const HNSetting<bool> LossViewLayerUser5Add{QStringLiteral("LossView.Layer.User5Add"), false};
const HNSetting<bool> LossViewLayerUser5Subtract{QStringLiteral("LossView.Layer.User5Subtract"), false};
// The subject view starts with only its subject column added, and every other flag in this set
// defaults to false.
const HNSetting<bool> LossViewSubjectBonusAdd{QStringLiteral("LossView.Subject.BonusAdd"), false};
const HNSetting<bool> LossViewSubjectBonusSubtract{QStringLiteral("LossView.Subject.BonusSubtract"), false};
const HNSetting<bool> LossViewSubjectBrokerageAdd{QStringLiteral("LossView.Subject.BrokerageAdd"), false};
const HNSetting<bool> LossViewSubjectBrokerageSubtract{QStringLiteral("LossView.Subject.BrokerageSubtract"), false};
const HNSetting<bool> LossViewSubjectLayerAdd{QStringLiteral("LossView.Subject.LayerAdd"), false};
const HNSetting<bool> LossViewSubjectLayerSubtract{QStringLiteral("LossView.Subject.LayerSubtract"), false};
const HNSetting<bool> LossViewSubjectPremiumAdd{QStringLiteral("LossView.Subject.PremiumAdd"), false};
const HNSetting<bool> LossViewSubjectPremiumSubtract{QStringLiteral("LossView.Subject.PremiumSubtract"), false};
const HNSetting<bool> LossViewSubjectRIPAdd{QStringLiteral("LossView.Subject.RIPAdd"), false};
const HNSetting<bool> LossViewSubjectRIPSubtract{QStringLiteral("LossView.Subject.RIPSubtract"), false};
const HNSetting<bool> LossViewSubjectSubjectAdd{QStringLiteral("LossView.Subject.SubjectAdd"), true};
const HNSetting<bool> LossViewSubjectSubjectSubtract{QStringLiteral("LossView.Subject.SubjectSubtract"), false};
const HNSetting<bool> LossViewSubjectTaxAdd{QStringLiteral("LossView.Subject.TaxAdd"), false};
const HNSetting<bool> LossViewSubjectTaxSubtract{QStringLiteral("LossView.Subject.TaxSubtract"), false};
const HNSetting<bool> LossViewSubjectUser1Add{QStringLiteral("LossView.Subject.User1Add"), false};
const HNSetting<bool> LossViewSubjectUser1Subtract{QStringLiteral("LossView.Subject.User1Subtract"), false};
const HNSetting<bool> LossViewSubjectUser2Add{QStringLiteral("LossView.Subject.User2Add"), false};
const HNSetting<bool> LossViewSubjectUser2Subtract{QStringLiteral("LossView.Subject.User2Subtract"), false};
const HNSetting<bool> LossViewSubjectUser3Add{QStringLiteral("LossView.Subject.User3Add"), false};
const HNSetting<bool> LossViewSubjectUser3Subtract{QStringLiteral("LossView.Subject.User3Subtract"), false};
const HNSetting<bool> LossViewSubjectUser4Add{QStringLiteral("LossView.Subject.User4Add"), false};
const HNSetting<bool> LossViewSubjectUser4Subtract{QStringLiteral("LossView.Subject.User4Subtract"), false};
const HNSetting<bool> LossViewSubjectUser5Add{QStringLiteral("LossView.Subject.User5Add"), false};
// The header declares this same set of keys in the same order, so a new key needs both a
// declaration there and a definition here.
const HNSetting<bool> LossViewSubjectUser5Subtract{QStringLiteral("LossView.Subject.User5Subtract"), false};

} // namespace HN::Settings
