// Recording what explain needs during the replay.
#include "explain/ExplainRecorder.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "explain/TupleSearch.h"
#include "fm/correlate_engine.h"
#include "fm/correlate_engine_vt.h"
#include "fm/correlate_object_vt.h"
#include "host/HostClock.h"
#include "replay/EngineWatch.h"

namespace fmcorr {

using namespace Korvufm;

namespace {

// Null when the engine with this ID is not a CCorrelateEngineVt. The callers below test the result
// before they use it; evaluateRule takes a reference, so its callers must have tested already.
VtRuleEngine* ruleEngineOf(long id) {
  auto* engine = dynamic_cast<CCorrelateEngineVt*>(CCorrelateEngine::Instance(id));
  return engine ? engine->ruleEngine() : nullptr;
}

AlarmInfo_t kindOf(const CCorrelateObjectVt& fact) { return AlarmInfo_t(fact.GroupID, fact.AlmId); }

long csnOf(const CCorrelateObjectVt& fact) { return fact.ptrAlarm ? fact.ptrAlarm->getLogId() : 0; }

std::int64_t now() { return HostClock::instance().nowMillis(); }

// Seconds are widened to 64 bits before the multiplication, so the product does not depend on the
// width of sec(). Microseconds are cut, not rounded: 12 s and 345678 us give 12345.
std::int64_t dueMillisOf(const CCorrelateObjectVt& fact) {
  return static_cast<std::int64_t>(fact.tvDueTime.sec()) * 1000 + fact.tvDueTime.usec() / 1000;
}

// The CSNs of a correlation ID ("&5&7&").
std::vector<long> corrTokens(const std::string& corrId) {
  // Splitting "&5&7&" at the ampersands gives an empty piece, 5 and 7. The empty piece is skipped,
  // so the leading separator does not become a CSN 0.
  std::vector<long> tokens;
  std::stringstream text(corrId);
  for (std::string token; std::getline(text, token, '&');) {
    if (!token.empty()) tokens.push_back(std::atol(token.c_str()));
  }
  return tokens;
}

// The value of a condition's field in a fact, as the alarm line names it.
std::string fieldValue(const CCorrelateObjectVt& fact, const ExplainCondition& cond) {
  // Field 2 shows the FDN for operator 5 and the NE's FDN for other operators. A field without a
  // case gives an empty string.
  switch (cond.fieldId) {
    case 1:
      return "ne_type " + std::to_string(fact.NEType);
    case 2:
      return cond.operId == 5 ? "fdn \"" + fact.FDN + "\"" : "ne_fdn \"" + fact.NEFDN + "\"";
    case 3:
      return "occur_utc " + std::to_string(fact.lOccurUtc);
    case 4:
    case 6:
      return "location \"" + fact.strExtendInfo + "\"";
    case 5:
    case 7:
      return "append \"" + fact.strAppendInfo + "\"";
    case 10:
      return "fdn \"" + fact.FDN + "\"";
    default:
      return "";
  }
}

// A partner of the alarm's own kind needs a rule with two objects of it.
bool ownKindPartner(const ExplainRule& rule, const AlarmInfo_t& targetKind, const AlarmInfo_t& partnerKind) {
  // Example: in a rule with one object of 1/200 and one of 1/300, a 1/200 alarm cannot be the
  // partner of another 1/200 alarm, because both would need the same object.
  return !(partnerKind == targetKind) ||
         std::count_if(rule.objects.begin(), rule.objects.end(),
                       [&](const RuleObjItem_t& object) { return object.almInfo == partnerKind; }) >= 2;
}

// The furthest outcome of a search, as explain keeps it.
ExplainCandidate candidateOf(TupleSearch& search, const vt::RuleInfo& info, const ExplainRule& rule,
                             CCorrelateObjectVt* partner) {
  ExplainCandidate candidate;
  // Partner 0 stands for a rule evaluated on the named alarm alone; keepFurthest then files the
  // outcome under key 0.
  candidate.partner = partner ? csnOf(*partner) : 0;
  if (partner) candidate.partnerKind = kindOf(*partner);
  candidate.atMillis = now();
  candidate.result = search.takeResult();
  candidate.capped = search.capped();
  const std::vector<CCorrelateObjectVt*>& facts = search.facts();
  for (std::size_t v = 0; v < facts.size(); ++v) {
    // An empty slot is a variable the search left without a fact. The index v serves both facts
    // and info.vars, so the two must stay in the same order.
    if (facts[v])
      candidate.facts.push_back(
          {ExplainRule::objectOf(info.vars[v].name), csnOf(*facts[v]), kindOf(*facts[v])});
  }
  const vt::TestOutcome* failed = candidate.result.failure();
  const ExplainCondition* cond = failed ? rule.conditionAt(failed->line) : nullptr;
  // No field values are added when every test held, or when the failed test maps to no condition,
  // as with an object's kind test.
  if (!cond) return candidate;
  for (std::size_t v = 0; v < facts.size(); ++v) {
    const long object = ExplainRule::objectOf(info.vars[v].name);
    if (facts[v] && (object == cond->objId || object == cond->relObjId))
      candidate.fieldValues[object] = fieldValue(*facts[v], *cond);
  }
  return candidate;
}

// Keeps, for each partner, the outcome that got furthest.
void keepFurthest(std::map<long, ExplainCandidate>& outcomes, ExplainCandidate candidate) {
  // Only a strictly greater reach replaces the stored outcome, so of two that got equally far the
  // earlier one stays, with its time.
  auto earlier = outcomes.find(candidate.partner);
  if (earlier == outcomes.end() ||
      TupleSearch::reach(candidate.result) > TupleSearch::reach(earlier->second.result)) {
    outcomes[candidate.partner] = std::move(candidate);
  }
}

}  // namespace

// Fills in only what the input tells. The arrival time is known here already, but `arrived` stays
// false until onArrive, and onRetire relies on that difference.
void ExplainRecorder::addTarget(const AlmRecord_t& alarm, std::int64_t arrivedMillis, bool bypasses) {
  ExplainTarget& target = targets_[alarm.getLogId()];
  target.csn = alarm.getLogId();
  target.kind = AlarmInfo_t(alarm.getGroupId(), alarm.getAlarmId());
  target.recordKind = alarm.cRecordType;
  target.levelIn = alarm.cLevel;
  target.neFdn = alarm.strNeFdn;
  target.arrivedMillis = arrivedMillis;
  target.bypasses = bypasses;
}

// Needs the rules and all the targets to be set, and must run before the fact hooks: onInsert and
// onRetire filter by partnerKinds_, and infos_ is indexed by engine ID without a range check.
void ExplainRecorder::install(long engines) {
  for (const auto& entry : targets_) {
    for (const ExplainRule& rule : rules_.rules()) {
      if (!rule.enabled || !rule.names(entry.second.kind)) continue;
      // The target's own kind goes in too, as the rule names it. For a 1/200 target, a rule on
      // 1/200 and 1/300 adds both kinds.
      for (const RuleObjItem_t& object : rule.objects) partnerKinds_.insert(object.almInfo);
    }
  }
  infos_.assign(static_cast<std::size_t>(engines), {});
  for (long id = 0; id < engines; ++id) {
    VtRuleEngine* engine = ruleEngineOf(id);
    if (!engine) continue;
    for (vt::RuleInfo& info : engine->ruleInfos()) {
      // The ID is taken from the name first, because the next statement moves the whole info, name
      // included, into the map.
      const long ruleId = EngineWatch::ruleIdOf(info.name);
      infos_[static_cast<std::size_t>(id)].emplace(ruleId, std::move(info));
    }
  }
}

// From here on, onRetire no longer notes retiring facts as partners that went too early for this
// alarm.
void ExplainRecorder::onArrive(long csn) {
  auto target = targets_.find(csn);
  if (target != targets_.end()) target->second.arrived = true;
}

void ExplainRecorder::onEngineFull(long csn, long facts) {
  auto target = targets_.find(csn);
  if (target != targets_.end()) target->second.engineFull = facts;
}

void ExplainRecorder::onInsert(CCorrelateObjectVt* fact) {
  if (!fact || !partnerKinds_.count(kindOf(*fact))) return;
  // Every fact of a followed kind is kept, not just the named alarms, since any of them may later
  // be evaluated as a partner or fill a further object of a rule.
  held_[fact] = {fact, "CCorrelateObjectVt"};
  auto target = targets_.find(csnOf(*fact));
  // A target that has retired once stays retired: a later fact with the same CSN does not bring
  // back its fact pointer.
  if (target == targets_.end() || target->second.retiredMillis >= 0) return;
  target->second.held = true;
  target->second.fact = fact;
  target->second.engine = fact->lEngineId;
}

void ExplainRecorder::onFire(const std::string& rule, const std::vector<void*>& facts) {
  // Pointers into targets_ stay valid here, because nothing below adds or removes a map entry.
  std::vector<ExplainTarget*> named;
  for (void* fact : facts) {
    auto target = fact ? targets_.find(csnOf(*static_cast<CCorrelateObjectVt*>(fact))) : targets_.end();
    if (target != targets_.end()) named.push_back(&target->second);
  }
  // A firing that touches no named alarm ends here, before the explainMatch call and the copying.
  if (named.empty()) return;
  const auto* first = static_cast<CCorrelateObjectVt*>(facts.front());
  VtRuleEngine* engine = ruleEngineOf(first->lEngineId);
  if (!engine) return;
  ExplainFiring firing;
  firing.rule = EngineWatch::ruleIdOf(rule);
  firing.atMillis = now();
  const auto& infos = infos_[static_cast<std::size_t>(first->lEngineId)];
  const auto info = infos.find(firing.rule);
  for (std::size_t i = 0; i < facts.size(); ++i) {
    const auto* fact = static_cast<const CCorrelateObjectVt*>(facts[i]);
    // The object number comes from the variable's name when the engine's rule is known ("b" gives
    // 2). Otherwise the position serves, so the second fact, at index 1, is object 2.
    const long object = info != infos.end() && i < info->second.vars.size()
                            ? ExplainRule::objectOf(info->second.vars[i].name)
                            : static_cast<long>(i + 1);
    firing.facts.push_back({object, csnOf(*fact), kindOf(*fact), dueMillisOf(*fact)});
  }
  // The facts are as the engine tested them: the tests that tied them.
  firing.tests = engine->explainMatch(rule, std::vector<vt::FactRef>(facts.begin(), facts.end())).tests;
  for (ExplainTarget* target : named) {
    // Each named alarm gets its own copy because `object` differs: when a firing binds named
    // alarms to a and b, one copy says 1 and the other 2.
    ExplainFiring own = firing;
    for (const ExplainBinding& binding : firing.facts) {
      if (binding.csn == target->csn) own.object = binding.object;
    }
    target->firings.push_back(std::move(own));
    if (!target->held) {
      // Masked or discarded in the Shoot it came in, before the watch saw it.
      for (void* fact : facts) {
        auto* object = static_cast<CCorrelateObjectVt*>(fact);
        if (csnOf(*object) != target->csn) continue;
        target->held = true;
        target->fact = object;
        target->engine = object->lEngineId;
      }
    }
  }
}

// The last moment at which the retiring fact can still be read. It is evaluated first as a named
// alarm against the facts still held, then as a partner of the other named alarms.
void ExplainRecorder::onRetire(void* fact, const std::string& className) {
  auto* object = static_cast<CCorrelateObjectVt*>(fact);
  if (!object || !object->ptrAlarm) return;
  // Erased before the loops below, so the fact is not paired with itself and no pointer to it
  // stays behind in held_.
  held_.erase(fact);
  const AlarmInfo_t kind = kindOf(*object);
  if (!partnerKinds_.count(kind)) return;
  const long csn = csnOf(*object);
  // Unlinked already: explain takes it as a fact of its class, not a held one.
  const vt::FactRef retiring(fact, className);
  auto own = targets_.find(csn);
  if (own != targets_.end() && own->second.retiredMillis < 0) {
    ExplainTarget& target = own->second;
    target.held = true;
    target.engine = object->lEngineId;
    target.retiredMillis = now();
    target.fact = nullptr;
    for (const auto& entry : held_) {
      // Facts in different engines never meet in a rule, so only those of the same engine are
      // paired.
      if (entry.second.fact->lEngineId == object->lEngineId) {
        evaluate(target, object, retiring, entry.second.fact, vt::FactRef(entry.first));
      }
    }
    VtRuleEngine* engine = ruleEngineOf(target.engine);
    for (const ExplainRule& rule : rules_.rules()) {
      // Rules with a single object are handled here because evaluate never reaches them: it wants
      // two kinds named, or two objects of one kind. The null partner tells evaluateRule to ignore
      // the last argument.
      if (engine && rule.enabled && rule.objects.size() == 1 && rule.names(kind)) {
        evaluateRule(rule, *engine, target, object, retiring, nullptr, retiring);
      }
    }
  }
  for (auto& entry : targets_) {
    ExplainTarget& target = entry.second;
    if (target.csn == csn) continue;
    // The named alarm is still held while its partner goes, so this is the pair's last chance. If
    // both are named, the branch above has served the retiring one and this call serves the other.
    if (target.fact && target.retiredMillis < 0 && target.engine == object->lEngineId) {
      evaluate(target, target.fact, vt::FactRef(target.fact), object, retiring);
    } else if (!target.arrived) {
      for (const ExplainRule& rule : rules_.rules()) {
        if (couldPartner(rule, target, *object, retiring))
          target.retiredBefore[rule.id] = {csn, kind, 0, now()};
      }
    }
  }
}

bool ExplainRecorder::couldPartner(const ExplainRule& rule, const ExplainTarget& target,
                                   const CCorrelateObjectVt& fact, const vt::FactRef& factRef) const {
  const AlarmInfo_t kind = kindOf(fact);
  if (!rule.enabled || !rule.names(target.kind) || !rule.names(kind) ||
      !ownKindPartner(rule, target.kind, kind))
    return false;
  VtRuleEngine* engine = ruleEngineOf(fact.lEngineId);
  const auto& infos = infos_[static_cast<std::size_t>(fact.lEngineId)];
  const auto found = infos.find(rule.id);
  if (!engine || found == infos.end()) return false;  // the rule is in another engine: they never meet
  // The fact binds one object, and another object is of the alarm's kind.
  const std::vector<vt::RuleVarInfo>& vars = found->second.vars;
  // Example: a is 1/200, b is 1/300 and the named alarm is 1/200. A retiring 1/300 fact that binds
  // b leaves a for the alarm, so the answer is true. Requiring t != p keeps one object from
  // serving both.
  for (std::size_t p = 0; p < vars.size(); ++p) {
    if (!engine->explainBind(found->second.name, vars[p].name, factRef).holds) continue;
    for (std::size_t t = 0; t < vars.size(); ++t) {
      if (t != p && rule.objectIs(ExplainRule::objectOf(vars[t].name), target.kind)) return true;
    }
  }
  return false;
}

// Both facts must be alive and in target.engine; onRetire checks the engine before it calls. The
// filters here mirror the first ones in couldPartner.
void ExplainRecorder::evaluate(ExplainTarget& target, CCorrelateObjectVt* targetFact,
                               const vt::FactRef& targetRef, CCorrelateObjectVt* partner,
                               const vt::FactRef& partnerRef) {
  VtRuleEngine* engine = ruleEngineOf(target.engine);
  if (!engine) return;
  const AlarmInfo_t partnerKind = kindOf(*partner);
  for (const ExplainRule& rule : rules_.rules()) {
    if (!rule.enabled || !rule.names(target.kind) || !rule.names(partnerKind)) continue;
    if (!ownKindPartner(rule, target.kind, partnerKind)) continue;
    evaluateRule(rule, *engine, target, targetFact, targetRef, partner, partnerRef);
  }
}

void ExplainRecorder::evaluateRule(const ExplainRule& rule, VtRuleEngine& engine, ExplainTarget& target,
                                   CCorrelateObjectVt* targetFact, const vt::FactRef& targetRef,
                                   CCorrelateObjectVt* partner, const vt::FactRef& partnerRef) {
  const auto& infos = infos_[static_cast<std::size_t>(target.engine)];
  const auto found = infos.find(rule.id);
  if (found == infos.end()) return;  // placed in another engine
  const vt::RuleInfo& info = found->second;
  // The remaining held facts of this engine are what the search can draw on for objects beyond the
  // alarm and its partner.
  std::vector<CCorrelateObjectVt*> others;
  for (const auto& entry : held_) {
    CCorrelateObjectVt* other = entry.second.fact;
    if (other != targetFact && other != partner && other->lEngineId == target.engine) others.push_back(other);
  }
  const TupleSearch::Bound alarm{targetFact, targetRef};
  const TupleSearch::Bound partnerBound{partner, partnerRef};
  TupleSearch search(engine, info, rule, kMaxTuples);
  search.run(alarm, partner ? &partnerBound : nullptr, std::move(others));
  // Returning before candidates[rule.id] is touched matters, as the index operator would create an
  // empty entry for a rule that never applied.
  if (!search.found()) return;  // the rule cannot bind the two
  keepFurthest(target.candidates[rule.id], candidateOf(search, info, rule, partner));
}

void ExplainRecorder::onHandedBack(const AlmRecord_t& record, std::int64_t atMillis) {
  const long csn = record.getLogId();
  // Done for every masked alarm, named or not, because finish needs the whole group of a named
  // alarm.
  if (!record.getRootId().empty()) {
    // A masked alarm shares its group with its roots.
    std::vector<long> members{csn};
    std::stringstream roots(record.getRootId());
    for (std::string root; std::getline(roots, root, ',');) {
      if (!root.empty()) members.push_back(std::atol(root.c_str()));
    }
    // Example: CSN 9 with roots "5,7" and correlation ID "&3&" adds 5, 7 and 9 to group 3.
    for (long token : corrTokens(record.getAlmCorrId()))
      groups_[token].insert(members.begin(), members.end());
  }
  auto target = targets_.find(csn);
  // The first record with a mark other than -2 is the one kept; later ones change nothing in the
  // target.
  if (target == targets_.end() || target->second.handedBack || record.lMark == -2) return;
  target->second.handedBack = true;
  target->second.handedBackMillis = atMillis;
  target->second.levelOut = record.cLevel;
  target->second.rootId = record.getRootId();
  target->second.corrId = record.getAlmCorrId();
}

void ExplainRecorder::onDiscarded(long csn, std::int64_t atMillis) {
  auto target = targets_.find(csn);
  if (target == targets_.end()) return;
  target->second.discarded = true;
  target->second.discardedMillis = atMillis;
}

// Runs after the last hand-back, since a group can still grow after the named alarm itself was
// handed back. A correlation ID "&5&7&" collects the members of groups 5 and 7 together.
void ExplainRecorder::finish() {
  for (auto& entry : targets_) {
    ExplainTarget& target = entry.second;
    for (long token : corrTokens(target.corrId)) {
      auto group = groups_.find(token);
      if (group != groups_.end()) target.sharing.insert(group->second.begin(), group->second.end());
    }
    // A masked alarm is a member of its own group, so its CSN is taken out again.
    target.sharing.erase(target.csn);
  }
}

}  // namespace fmcorr
