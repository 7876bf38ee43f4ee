// The Version section and the models of an INF's manufacturers.
#include "winsys/inf_driver.h"

namespace winsys {

// Reads a parsed INF's version facts and lists the device models it offers, so that one can be
// picked by hardware id. infVersion leaves missing entries empty, while infModels treats a gap as
// an error. It goes from each Manufacturer line to its models section and makes one InfModel per
// line there. findInfModel then searches that list.
InfVersion infVersion(const InfFile& inf) {
  InfVersion version;
  version.signature = inf.value("Version", "Signature").value_or("");
  version.className = inf.value("Version", "Class").value_or("");
  version.classGuid = inf.value("Version", "ClassGUID").value_or("");
  version.provider = inf.value("Version", "Provider").value_or("");
  if (const InfLine* driverVer = inf.line("Version", "DriverVer")) {
    if (!driverVer->fields.empty()) version.driverDate = driverVer->fields[0];
    if (driverVer->fields.size() > 1) version.driverVersion = driverVer->fields[1];
  }
  return version;
}

// One bad line makes the whole result nothing; an empty list means the sections exist but hold no
// models.
std::optional<std::vector<InfModel>> infModels(const InfFile& inf, InfError* error) {
  auto fail = [&](int line, std::string message) -> std::optional<std::vector<InfModel>> {
    if (error) *error = InfError{inf.fileName(), line, std::move(message)};
    return std::nullopt;
  };
  const InfSection* manufacturers = inf.section("Manufacturer");
  if (!manufacturers) return fail(0, "the file has no Manufacturer section");

  std::vector<InfModel> models;
  for (const InfLine& maker : manufacturers->lines) {
    // "name = models-section[, decorations]" or just "models-section". The
    // models section is the undecorated one, as Windows 2000 reads it.
    if (maker.fields.empty() || maker.fields[0].empty())
      return fail(maker.lineNumber, "the Manufacturer line names no models section");
    const std::string& modelsName = maker.fields[0];
    const InfSection* modelsSection = inf.section(modelsName);
    if (!modelsSection) return fail(maker.lineNumber, "the models section [" + modelsName + "] is missing");
    // A line without a key has only the section name to serve as the manufacturer.
    const std::string manufacturer = maker.key.value_or(modelsName);
    for (const InfLine& line : modelsSection->lines) {
      if (!line.key) return fail(line.lineNumber, "a model line has no description before =");
      if (line.fields.empty() || line.fields[0].empty())
        return fail(line.lineNumber, "the model \"" + *line.key + "\" names no install section");
      InfModel model;
      model.manufacturer = manufacturer;
      model.description = *line.key;
      model.installSection = line.fields[0];
      // Field 0 is the install section, so ids start at 1. Empty fields are dropped: "Inst,,ID2"
      // gives just ID2.
      for (std::size_t i = 1; i < line.fields.size(); ++i)
        if (!line.fields[i].empty()) model.hardwareIds.push_back(line.fields[i]);
      model.lineNumber = line.lineNumber;
      models.push_back(std::move(model));
    }
  }
  return models;
}

// File order decides: the first model that lists the id wins, whatever the id's position in that
// model's line.
std::optional<InfModel> findInfModel(const std::vector<InfModel>& models, std::string_view id) {
  for (const InfModel& model : models)
    for (const std::string& modelId : model.hardwareIds)
      if (infNamesEqual(modelId, id)) return model;
  return std::nullopt;
}

}  // namespace winsys
