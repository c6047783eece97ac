// The FM server's alarm field properties: what kind of field a name stands
// for and where an extension field sits in the alarm record.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Korvufm {

class XRFMAlarmFieldProp {
 public:
  static const std::string ALARM_FIELD_NAME_LOCATION;    // "location"
  static const std::string ALARM_FIELD_NAME_APPENDINFO;  // "appendinfo"

  // Field types.
  static constexpr int TYPE_BASIC = 1;    // a field of the record itself (location, additional text)
  static constexpr int TYPE_STR_EXT = 7;  // a string extension parameter: getStrExtParam(group, index)

  XRFMAlarmFieldProp() = default;
  XRFMAlarmFieldProp(std::string name, int type, int paramGroup = 0, int paramIndex = 0);

  const std::string& getName() const { return m_strName; }
  int getType() const { return m_iType; }
  // The two numbers that address the field among the extension parameters.
  int getParamGroup() const { return m_iParamGroup; }
  int getParamIndex() const { return m_iParamIndex; }

 private:
  std::string m_strName;
  int m_iType = 0;
  int m_iParamGroup = 0;
  int m_iParamIndex = 0;
};

// The field definitions by name. On first use it reads <config dir>/alarm_lconf.xml,
// element /tesk/fields, entries <field name=".." type="7" group="2" index="1"/>.
// "location" and "appendinfo" are always known and cannot be redefined.
class XRFMAlarmFieldPropManager {
 public:
  static XRFMAlarmFieldPropManager* instance();

  // Null when the name is unknown. The record stays valid for the life of the
  // process, also after clear() or a reload.
  const XRFMAlarmFieldProp* getProp(const std::string& name) const;

  // Replaces the loaded definitions with the file's. kSuccess; kPartlyFailed when some
  // entries were bad (skipped, see lastError); kFailed when the file cannot be
  // read or parsed (definitions unchanged). The default file is then not read.
  long loadFromXml(const std::string& file);
  // Adds or replaces one definition (built-in names are refused silently).
  void addProp(const XRFMAlarmFieldProp& prop);
  // Forgets every definition but the built-in ones; the file is not read again.
  void clear();
  // What the last load found wrong, one "file:line: problem" per line.
  std::string lastError() const;
  // Back to the state before first use: the next call reads the default file.
  void resetForTests();

 private:
  using PropTable = std::map<std::string, std::shared_ptr<const XRFMAlarmFieldProp>>;

  XRFMAlarmFieldPropManager() = default;
  void ensureLoadedLocked() const;
  long loadLocked(const std::string& file) const;
  void replaceTableLocked(PropTable table) const;

  mutable std::mutex m_mutex;  // guards every member below
  mutable bool m_bLoaded = false;
  mutable PropTable m_props;
  // Records handed out by getProp that are no longer in the table; kept so
  // that pointers held by callers never dangle.
  mutable std::vector<std::shared_ptr<const XRFMAlarmFieldProp>> m_retired;
  mutable std::string m_strLastError;
};

}  // namespace Korvufm
