// The host-facing rule-engine interface, over vt::Engine.
#include "vtengine/VtRuleEngine.h"

#include "Engine.h"

// The engine is created together with its host-facing wrapper and held by impl_, which the
// forwarding methods below use directly.
VtRuleEngine::VtRuleEngine() : impl_(std::make_unique<vt::Engine>()) {}
// Defined here rather than left implicit because destroying a std::unique_ptr needs the complete
// vt::Engine, which Engine.h brings in.
VtRuleEngine::~VtRuleEngine() = default;

int VtRuleEngine::init(const char* root, const char* confFile) { return impl_->init(root, confFile); }
int VtRuleEngine::RegisterRule(const char* ruleText, VTEnumRuleType type) {
  return impl_->registerRule(ruleText, type);
}
int VtRuleEngine::DeregisterRule(const char* ruleName) { return impl_->deregisterRule(ruleName); }
int VtRuleEngine::DeregisterAllRule() { return impl_->deregisterAll(); }
void VtRuleEngine::Timeout(int seconds) { impl_->timeout(seconds); }
// The fact travels on as the raw pointer given; this layer makes no copy of the object.
int VtRuleEngine::InsertElement(const char* className, void* fact, unsigned long lifetimeSeconds) {
  return impl_->insert(className, fact, lifetimeSeconds);
}
void VtRuleEngine::Shoot() { impl_->shoot(); }
void VtRuleEngine::nextTime() { impl_->nextTime(); }
int VtRuleEngine::GetCurWMENum() const { return impl_->factCount(); }

const vt::Error& VtRuleEngine::lastError() const { return impl_->lastError(); }
// The shared_ptr arrives by value and is moved on, so the caller keeps its own reference and no
// extra count is taken here.
void VtRuleEngine::setClock(std::shared_ptr<const vt::Clock> clock) { impl_->setClock(std::move(clock)); }
void VtRuleEngine::setListener(vt::Listener* listener) { impl_->setListener(listener); }
void VtRuleEngine::setEagerAgenda(bool eager) { impl_->setEagerAgenda(eager); }
vt::Stats VtRuleEngine::stats() const { return impl_->stats(); }
std::vector<std::string> VtRuleEngine::ruleNames() const { return impl_->ruleNames(); }
// Folds the engine's success flag and out-parameter into one number: an expiry of 5000 comes back
// as 5000, and -1 means that the engine reported none.
std::int64_t VtRuleEngine::nextDueMillis() {
  std::int64_t millis = -1;
  return impl_->nextExpiry(millis) ? millis : -1;
}
std::vector<vt::RuleInfo> VtRuleEngine::ruleInfos() const { return impl_->ruleInfos(); }
vt::ExplainResult VtRuleEngine::explainBind(const std::string& rule, const std::string& variable,
                                            const vt::FactRef& fact) const {
  return impl_->explainBind(rule, variable, fact);
}
vt::ExplainResult VtRuleEngine::explainMatch(const std::string& rule,
                                             const std::vector<vt::FactRef>& facts) const {
  return impl_->explainMatch(rule, facts);
}
