#pragma once
// The capture-volume mixer: one mixer per capture endpoint, its master line's
// volume being the endpoint's volume in percent (100 % is the endpoint's
// full, unamplified level).
//
// The mixer numbers are positions in the server's list of capture endpoints
// (monitors excluded), refreshed whenever MixerCount is asked. Used from the
// user-interface thread.

#include <QObject>
#include <QString>

#include <vector>

namespace platform {

class TAudioMixer;

class TAudioMixerLine {
 public:
  explicit TAudioMixerLine(TAudioMixer* mixer) : mixer_(mixer) {}
  // Volume in percent of the control's range, rounded to the nearest whole
  // percent; -1 when there is no open mixer or the server does not answer.
  int Volume() const;
  // Sets the volume: the value clamped to 0 ... 100 percent. False when it
  // could not be set.
  bool SetVolume(int percent);

 private:
  TAudioMixer* mixer_;
};

class TAudioMixer : public QObject {
  Q_OBJECT
 public:
  explicit TAudioMixer(QObject* parent = nullptr);
  ~TAudioMixer() override;

  // Number of mixers (capture endpoints) now.
  int MixerCount();
  int MixerID() const { return mixerId_; }
  // Selects a mixer: a value below MixerCount and different from the
  // current one opens that mixer; anything else changes nothing.
  void SetMixerID(int id);
  // The open mixer's name (the endpoint's description, at most 31 characters).
  QString MixerName() const { return name_; }
  // The endpoint behind the open mixer.
  QString MixerEndpoint() const { return endpoint_; }
  int DestinationID = 0;
  TAudioMixerLine& Master() { return master_; }

  // Raw volume of the endpoint and the control's maximum (tests, logs).
  bool readRaw(uint32_t* raw, uint32_t* maximum) const;

 Q_SIGNALS:
  // The open mixer's volume changed (by this or any other program).
  void controlChanged();

 private:
  friend class TAudioMixerLine;
  struct Source {
    uint32_t index;
    QString name;
    QString description;
  };
  bool refresh();
  std::vector<Source> sources_;
  int mixerId_ = -1;
  uint32_t openIndex_ = UINT32_MAX;
  QString name_;
  QString endpoint_;
  TAudioMixerLine master_{this};
  int listener_ = 0;
};

// The station's mixer (created on first use, on the user-interface thread).
TAudioMixer& AudioMixer();

}  // namespace platform
