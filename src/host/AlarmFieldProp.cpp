// Alarm field properties and the manager that reads them from alarm_lconf.xml.
#include "host/AlarmFieldProp.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pugixml.hpp>
#include <utility>

#include "host/FileText.h"
#include "host/HostEnv.h"
#include "host/ResultCode.h"
#include "host/XmlConfig.h"

namespace Korvufm {

// Maps alarm field names to their type, group and index, with two built-in fields present in every
// table it installs. The first lookup or addProp loads the XML file from the static configuration
// directory, while loadFromXml replaces the table on demand. Each load parses entries into a fresh
// table, which replaceTableLocked then swaps in. getProp hands out raw pointers that outlive the
// lock, so replaced properties move to m_retired instead of being freed. One mutex guards all of
// this, and the methods ending in Locked expect the caller to hold it.
const std::string XRFMAlarmFieldProp::ALARM_FIELD_NAME_LOCATION = "location";
const std::string XRFMAlarmFieldProp::ALARM_FIELD_NAME_APPENDINFO = "appendinfo";

XRFMAlarmFieldProp::XRFMAlarmFieldProp(std::string name, int type, int paramGroup, int paramIndex)
    : m_strName(std::move(name)), m_iType(type), m_iParamGroup(paramGroup), m_iParamIndex(paramIndex) {}

namespace {

const char* const kFieldsPath = "/tesk/fields";

bool isBuiltIn(const std::string& name) {
  return name == XRFMAlarmFieldProp::ALARM_FIELD_NAME_LOCATION ||
         name == XRFMAlarmFieldProp::ALARM_FIELD_NAME_APPENDINFO;
}

// Takes the whole text or nothing: " 12 " gives 12, while "", "12x" and "0x10" are refused. The
// INT range is tested apart from errno because long may be wider than int. On failure value keeps
// what it held.
bool parseInt(std::string text, int& value) {
  FMTrim(text, " \t\r\n");
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}

long lineOf(const std::string& content, std::ptrdiff_t offset) {
  const auto end = content.begin() + std::clamp<std::ptrdiff_t>(offset, 0, content.size());
  return 1 + std::count(content.begin(), end, '\n');
}

// One <field/> entry, or the reason it is not one.
bool readField(const pugi::xml_node& node, XRFMAlarmFieldProp& prop, std::string& problem) {
  std::string name = node.attribute("name").value();
  FMTrim(name, " \t\r\n");
  if (name.empty()) {
    problem = "field without a name";
    return false;
  }
  int type = 0, group = 0, index = 0;
  if (!parseInt(node.attribute("type").value(), type)) {
    problem = "field '" + name + "': type '" + node.attribute("type").value() + "' is not a whole number";
    return false;
  }
  // Only extension fields are addressed by (group, index); others may omit them.
  const bool needsPosition = type == XRFMAlarmFieldProp::TYPE_STR_EXT;
  for (auto [attribute, target] : {std::pair<const char*, int*>{"group", &group}, {"index", &index}}) {
    const pugi::xml_attribute value = node.attribute(attribute);
    // A missing position stays 0 for the other types. One that is present must still be a number,
    // whatever the type, and a missing one on an extension field reads as empty text, which
    // parseInt refuses.
    if (!value && !needsPosition) continue;
    if (!parseInt(value.value(), *target)) {
      problem = "field '" + name + "': " + attribute + " '" + value.value() + "' is not a whole number";
      return false;
    }
  }
  if (isBuiltIn(name)) {
    problem = "field '" + name + "' is built in and cannot be redefined";
    return false;
  }
  prop = XRFMAlarmFieldProp(name, type, group, index);
  return true;
}

}  // namespace

XRFMAlarmFieldPropManager* XRFMAlarmFieldPropManager::instance() {
  static XRFMAlarmFieldPropManager manager;
  return &manager;
}

// Makes the given table current after forcing both built-ins into it. Existing built-in objects
// are carried over, so pointers to them stay the current ones through any reload.
void XRFMAlarmFieldPropManager::replaceTableLocked(PropTable table) const {
  for (const std::string* name :
       {&XRFMAlarmFieldProp::ALARM_FIELD_NAME_LOCATION, &XRFMAlarmFieldProp::ALARM_FIELD_NAME_APPENDINFO}) {
    auto builtIn = m_props.find(*name);
    table[*name] = builtIn != m_props.end()
                       ? builtIn->second
                       : std::make_shared<const XRFMAlarmFieldProp>(*name, XRFMAlarmFieldProp::TYPE_BASIC);
  }
  for (auto& [name, prop] : m_props) {
    const auto kept = table.find(name);
    // The comparison is by object, not by content: reloading an unchanged file still retires every
    // property except the built-ins. Moving out of m_props is fine here because the whole map is
    // overwritten next.
    if (kept == table.end() || kept->second != prop) m_retired.push_back(std::move(prop));
  }
  m_props = std::move(table);
}

long XRFMAlarmFieldPropManager::loadLocked(const std::string& file) const {
  m_bLoaded = true;
  m_strLastError.clear();
  std::string content;
  if (!readWholeFile(file, content)) {
    m_strLastError = file + ": cannot be read";
    if (m_props.empty()) replaceTableLocked({});  // the built-ins at least
    return ResultCode::kFailed;
  }

  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(content.data(), content.size());
  if (!parsed) {
    m_strLastError =
        file + ":" + std::to_string(lineOf(content, parsed.offset)) + ": " + parsed.description();
    if (m_props.empty()) replaceTableLocked({});
    return ResultCode::kFailed;
  }

  PropTable table;
  std::string problems;
  for (const pugi::xml_node node : document.first_element_by_path(kFieldsPath).children("field")) {
    XRFMAlarmFieldProp prop;
    std::string problem;
    if (readField(node, prop, problem)) {
      table[prop.getName()] = std::make_shared<const XRFMAlarmFieldProp>(prop);
    } else {
      if (!problems.empty()) problems += '\n';
      problems += file + ":" + std::to_string(lineOf(content, node.offset_debug())) + ": " + problem;
    }
  }
  replaceTableLocked(std::move(table));
  m_strLastError = problems;
  return problems.empty() ? ResultCode::kSuccess : ResultCode::kPartlyFailed;
}

void XRFMAlarmFieldPropManager::ensureLoadedLocked() const {
  if (m_bLoaded) return;
  std::string dir;
  getLocalStaticCfgPath(dir);
  loadLocked(dir + "alarm_lconf.xml");
}

const XRFMAlarmFieldProp* XRFMAlarmFieldPropManager::getProp(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  ensureLoadedLocked();
  const auto found = m_props.find(name);
  return found == m_props.end() ? nullptr : found->second.get();
}

long XRFMAlarmFieldPropManager::loadFromXml(const std::string& file) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return loadLocked(file);
}

void XRFMAlarmFieldPropManager::addProp(const XRFMAlarmFieldProp& prop) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Loading first matters: a lazy load after the insertion would replace the table and drop the
  // added property.
  ensureLoadedLocked();
  if (isBuiltIn(prop.getName())) return;
  auto& slot = m_props[prop.getName()];
  if (slot) m_retired.push_back(std::move(slot));
  slot = std::make_shared<const XRFMAlarmFieldProp>(prop);
}

void XRFMAlarmFieldPropManager::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Marks the table as loaded so that the next lookup does not fill it again from the file.
  m_bLoaded = true;
  replaceTableLocked({});
}

std::string XRFMAlarmFieldPropManager::lastError() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_strLastError;
}

void XRFMAlarmFieldPropManager::resetForTests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  replaceTableLocked({});
  m_bLoaded = false;
  m_strLastError.clear();
}

}  // namespace Korvufm
