// The condition translators: each condition of a formal rule becomes one
// statement of the rule's FACT block, chosen by the condition's field.
#include <cstdlib>

#include "fm/correlate_engine_vt.h"
#include "host/ProductCustomize.h"
#include "host/ResultCode.h"
#include "host/TimeUtil.h"
#include "host/Trace.h"
#include "host/XmlEscape.h"
#include "rule_text_words.h"

namespace Korvufm {

namespace {

// Values 1 to 4 must stay consecutive: processOccTimeCond range-checks them and uses them as
// indexes into its predicate table.
enum : long { OPER_EQUAL = 1, OPER_NOT_EQUAL = 2, OPER_LESS = 3, OPER_GREATER = 4, OPER_NESTED = 5 };

// The letters of the tested object (x) and, when there is one, of the
// related object (y; '\0' for none). False, with a trace, for numbers that
// name no variable.
bool conditionLetters(const RuleCondItem_t& cond, char& x, char& y) {
  if (!isRuleObjectNumber(cond.objId) || (cond.relObjId != 0 && !isRuleObjectNumber(cond.relObjId))) {
    FM_TRACE(5, 16, "CCorrelateEngineVt::processCond error objId %ld relObjId %ld!", cond.objId,
             cond.relObjId);
    return false;
  }
  x = ruleObjectLetter(cond.objId);
  y = cond.relObjId != 0 ? ruleObjectLetter(cond.relObjId) : '\0';
  return true;
}

// A decimal number as atoi reads it: up to the first character that is not
// a digit; none at all reads as 0.
long leadingNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// An FDN constant in the form the fact's FDN predicates compare with.
std::string fdnConstant(const std::string& fdn) {
  std::string oid;
  ProductCustomizeModuleManager::instance()->fdn2Oid(fdn, oid);  // a failed conversion leaves oid empty
  return oid;
}

std::string unescapedXml(std::string text) {
  unTransXmlChar(text);
  return text;
}

}  // namespace

long CCorrelateEngineVt::processCond(const std::list<RuleCondItem_t>& conds, std::string& out) {
  std::string text;
  for (const RuleCondItem_t& cond : conds) {
    std::string statement;
    long result = ResultCode::kSuccess;
    switch (cond.field_id) {
      case 1:
        result = processNETypeCond(cond, statement);
        break;
      case 2:
        result = processNEFdnCond(cond, statement);
        break;
      case 3:
        result = processOccTimeCond(cond, statement);
        break;
      case 4:
      case 5:
        result = processLocationAndAppendInfoCond(cond, statement);
        break;
      case 6:
      case 7:
        result = processLocationAndAppendInfoCondEx(cond, statement);
        break;
      case 10:
        result = processFdnCond(cond, statement);
        break;
      default:
        FM_TRACE(5, 16, "CCorrelateEngineVt::processCond error field_id %d!",
                 static_cast<int>(cond.field_id));
        return ResultCode::kFailed;
    }
    if (result != ResultCode::kSuccess) return ResultCode::kFailed;  // the translator traced why
    text += statement;
  }
  out = text;
  return ResultCode::kSuccess;
}

long CCorrelateEngineVt::processNETypeCond(const RuleCondItem_t& cond, std::string& out) {
  char x, y;
  if (!conditionLetters(cond, x, y)) return ResultCode::kFailed;
  const char* op = nullptr;
  if (cond.oper_id == OPER_EQUAL) op = " == ";
  if (cond.oper_id == OPER_NOT_EQUAL) op = " != ";
  if (!op) {
    FM_TRACE(3, 16, "%s:pointer is null.",
             "CCorrelateEngineVt::processNETypeCond, error oper_id in netype cond!");
    return ResultCode::kFailed;
  }
  if (!y && !isRuleTextNumber(cond.value)) {
    FM_TRACE(5, 16, "CCorrelateEngineVt::processNETypeCond, value is not a number:%s", cond.value.c_str());
    return ResultCode::kFailed;
  }
  RuleTextStream text;
  text << x << ".NEType" << op;
  if (y)
    text << y << ".NEType";
  else
    text << cond.value;  // an NE type number, unquoted
  text << ";\n";
  out = text.str();
  return ResultCode::kSuccess;
}

long CCorrelateEngineVt::processNEFdnCond(const RuleCondItem_t& cond, std::string& out) {
  char x, y;
  if (!conditionLetters(cond, x, y)) return ResultCode::kFailed;
  const std::string oid = fdnConstant(cond.value);
  const char* predicate = nullptr;
  if (cond.oper_id == OPER_EQUAL) predicate = "MatchNEFDN";
  if (cond.oper_id == OPER_NOT_EQUAL) predicate = "UnMatchNEFDN";
  if (cond.oper_id == OPER_NESTED) predicate = "NestedNEFDN";
  if (!predicate) {
    FM_TRACE(5, 16, "CCorrelateEngineVt::processNEFdnCond, error opId:%d", static_cast<int>(cond.oper_id));
    return ResultCode::kFailed;
  }
  RuleTextStream text;
  text << x << '.' << predicate << '(';
  if (y)  // nesting is a matter of the related alarm's own FDN, not its NE's
    text << y << (cond.oper_id == OPER_NESTED ? ".FDN" : ".NEFDN");
  else
    text << ruleTextLiteral(oid);
  text << ") != 0;\n";
  out = text.str();
  return ResultCode::kSuccess;
}

long CCorrelateEngineVt::processFdnCond(const RuleCondItem_t& cond, std::string& out) {
  char x, y;
  if (!conditionLetters(cond, x, y)) return ResultCode::kFailed;
  const std::string oid = fdnConstant(cond.value);
  const char* predicate = nullptr;
  if (cond.oper_id == OPER_EQUAL) predicate = "MatchFDN";
  if (cond.oper_id == OPER_NOT_EQUAL) predicate = "UnMatchFDN";
  if (cond.oper_id == OPER_NESTED) predicate = "NestedFDN";
  if (!predicate) {  // the same words as for NE FDNs: one kind of fault for the reader
    FM_TRACE(5, 16, "CCorrelateEngineVt::processNEFdnCond, error opId:%d", static_cast<int>(cond.oper_id));
    return ResultCode::kFailed;
  }
  RuleTextStream text;
  text << x << '.' << predicate << '(';
  if (y)
    text << y << ".FDN";
  else
    text << ruleTextLiteral(oid);
  text << ") != 0;\n";
  out = text.str();
  return ResultCode::kSuccess;
}

long CCorrelateEngineVt::processOccTimeCond(const RuleCondItem_t& cond, std::string& out) {
  char x, y;
  if (!conditionLetters(cond, x, y)) return ResultCode::kFailed;
  static const char* const kPredicates[] = {nullptr, "OccurTimeEqual", "OccurTimeNotEqual", "OccurTimeLess",
                                            "OccurTimeGreater"};
  if (cond.oper_id < OPER_EQUAL || cond.oper_id > OPER_GREATER) {
    FM_TRACE(3, 16, "%s:pointer is null.",
             "CCorrelateEngineVt::processOccTimeCond, error oper_id in RULE_FIELD_OCCURTIME!");
    return ResultCode::kFailed;
  }
  RuleTextStream text;
  text << x << '.' << kPredicates[cond.oper_id] << '(';
  if (y) {
    text << "1," << y << ".lOccurUtc";
  } else {
    // The value is "<type><separator><time>": a plain number of seconds for
    // types 4 and 5, else YYYYMMDDHHMMSS (server-local for type 1).
    const std::string& value = cond.value;
    const long type = !value.empty() && value[0] >= '0' && value[0] <= '9' ? value[0] - '0' : 0;
    const bool plainSeconds = type == 4 || type == 5;
    if (value.size() < (plainSeconds ? 2u : 10u)) {
      FM_TRACE(5, 16, "CCorrelateEngineVt::processOccTimeCond, time value too short:%s", value.c_str());
      return ResultCode::kFailed;
    }
    long time = 0;
    if (plainSeconds) {
      time = leadingNumber(value.substr(2));
    } else {
      time =
          XRFMTimeUtil::TimeToSeconds(leadingNumber(value.substr(2, 8)), leadingNumber(value.substr(10, 6)));
      if (type == 1) {  // server-local time to UTC
        time -= CSysAttr::Instance()->GetSvrTimeZone();
        time -= XRFMTimeUtil::GetSvrCurrentDstOffset(time);
      }
    }
    text << type << ',' << time;
  }
  text << ") != 0;\n";
  out = text.str();
  return ResultCode::kSuccess;
}

long CCorrelateEngineVt::processLocationAndAppendInfoCond(const RuleCondItem_t& cond, std::string& out) {
  char x, y;
  if (!conditionLetters(cond, x, y)) return ResultCode::kFailed;
  if (cond.oper_id != OPER_EQUAL && cond.oper_id != OPER_NOT_EQUAL) {
    FM_TRACE(
        3, 16, "%s:pointer is null.",
        "CCorrelateEngineVt::processLocationAndAppendInfoCond, error oper_id in location and append info!");
    return ResultCode::kFailed;
  }
  const bool location = cond.field_id == 4;
  const bool match = cond.oper_id == OPER_EQUAL;
  const char* predicate = location ? (match ? "MatchLocation" : "UnMatchLocation")
                                   : (match ? "MatchAppendInfo" : "UnMatchAppendInfo");
  RuleTextStream text;
  text << x << '.' << predicate << '(';
  if (y)
    text << y << '.' << (location ? "strExtendInfo" : "strAppendInfo") << ','
         << ruleTextLiteral(unescapedXml(cond.ownPattern)) << ','
         << ruleTextLiteral(unescapedXml(cond.relPattern));
  else
    text << ruleTextLiteral(unescapedXml(cond.value)) << ',' << ruleTextLiteral(unescapedXml(cond.ownPattern))
         << ",\"\"";
  text << ") != 0;\n";
  out = text.str();
  return ResultCode::kSuccess;
}

long CCorrelateEngineVt::processLocationAndAppendInfoCondEx(const RuleCondItem_t& cond, std::string& out) {
  char x, y;
  if (!conditionLetters(cond, x, y)) return ResultCode::kFailed;
  if (cond.oper_id != OPER_EQUAL && cond.oper_id != OPER_NOT_EQUAL) {
    FM_TRACE(
        3, 16, "%s:pointer is null.",
        "CCorrelateEngineVt::processLocationAndAppendInfoCondEx, error oper_id in location and append info!");
    return ResultCode::kFailed;
  }
  const bool location = cond.field_id == 6;
  const bool match = cond.oper_id == OPER_EQUAL;
  const char* predicate = location ? (match ? "MatchLocationEx" : "UnMatchLocationEx")
                                   : (match ? "MatchAppendInfoEx" : "UnMatchAppendInfoEx");
  RuleTextStream text;
  text << x << '.' << predicate << '(';
  if (y)  // the related fact itself tells the predicate how to read its text
    text << y << '.' << (location ? "strExtendInfo" : "strAppendInfo") << ',' << y << ','
         << ruleTextLiteral(unescapedXml(cond.ownPattern)) << ','
         << ruleTextLiteral(unescapedXml(cond.relPattern));
  else  // delimiter kind 0 for a constant
    text << ruleTextLiteral(unescapedXml(cond.value)) << ",0,"
         << ruleTextLiteral(unescapedXml(cond.ownPattern)) << ",\"\"";
  text << ") != 0;\n";
  out = text.str();
  return ResultCode::kSuccess;
}

}  // namespace Korvufm
