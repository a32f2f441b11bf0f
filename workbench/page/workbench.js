// The workbench's page: it shows what the program's session holds (sent on /api/events whenever
// it changes) and sends the user's files, settings and saves. No request leaves the program.
'use strict';

const $ = (id) => document.getElementById(id);

const page = {
  state: null,
  previewGeneration: 0,   // the preview the player holds
  pictureKey: '',         // the picture shown: generation and window
  zoom: 0,                // the window is the whole length / 2^zoom
  windowStart: 0,         // seconds
  playing: false,
  listen: 'preview',
  settingsTimer: 0,
  pictureTimer: 0,
};

const players = { preview: new Audio(), original: new Audio() };
for (const player of Object.values(players)) {
  player.preload = 'auto';
  player.addEventListener('ended', () => { if (page.playing && player === activePlayer()) stop(); });
}

function activePlayer() { return players[page.listen]; }
function otherPlayer() { return players[page.listen === 'preview' ? 'original' : 'preview']; }

function hasOriginal() { return page.state && page.state.source.kind === 'recording'; }

// --- opening a file -----------------------------------------------------------------------

async function openFile(file) {
  if (!file) return;
  setStatus('Sending ' + file.name + '…');
  stop();
  try {
    const response = await fetch('/api/open', {
      method: 'POST',
      headers: { 'X-File-Name': encodeURIComponent(file.name), 'Content-Type': 'application/octet-stream' },
      body: file,
    });
    if (!response.ok) { setStatus(await response.text()); return; }
    setStatus('');
    show(await response.json());
  } catch (error) {
    setStatus('The file could not be sent: ' + error);
  }
}

const drop = $('drop');
for (const target of [drop, document.body]) {
  target.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  target.addEventListener('dragleave', () => drop.classList.remove('over'));
  target.addEventListener('drop', (event) => {
    event.preventDefault();
    event.stopPropagation();
    drop.classList.remove('over');
    if (event.dataTransfer && event.dataTransfer.files.length > 0)
      openFile(event.dataTransfer.files[0]);
  });
}
$('file-input').addEventListener('change', (event) => {
  openFile(event.target.files[0]);
  event.target.value = '';
});
$('cancel').addEventListener('click', () => post('/api/cancel'));

// --- settings -----------------------------------------------------------------------------

function radioValue(name) {
  const checked = document.querySelector('input[name="' + name + '"]:checked');
  return checked ? checked.value : null;
}

function settingsFromPage() {
  return {
    voices: Number(radioValue('voices')),
    channels: Number(radioValue('channels')),
    pitchSort: radioValue('pitchSort') === 'on',
    device: Number(radioValue('device')),
    tempo: $('tempo').value,
    timeBase: $('timeBase').value,
    startTime: $('startTime').value,
    partials: $('partials').value,
    lowest: $('lowest').value,
    floor: $('floor').value,
  };
}

function sendSettings() {
  clearTimeout(page.settingsTimer);
  post('/api/settings', JSON.stringify(settingsFromPage()));
}

$('settings').addEventListener('change', sendSettings);
$('settings').addEventListener('input', (event) => {
  if (event.target.type !== 'text') return;
  clearTimeout(page.settingsTimer);
  page.settingsTimer = setTimeout(sendSettings, 400);
});
$('settings').addEventListener('submit', (event) => { event.preventDefault(); sendSettings(); });

function showSettings(settings) {
  // The page's own controls win while the user is typing; otherwise they show the session's.
  const set = (name, value) => {
    const input = document.querySelector('input[name="' + name + '"][value="' + value + '"]');
    if (input) input.checked = true;
  };
  set('voices', settings.voices);
  set('channels', settings.channels);
  set('pitchSort', settings.pitchSort ? 'on' : 'off');
  set('device', settings.device);
  for (const id of ['tempo', 'timeBase', 'startTime', 'partials', 'lowest', 'floor']) {
    if (document.activeElement !== $(id) && !page.settingsTimer) $(id).value = settings[id];
  }
}

// --- playback -----------------------------------------------------------------------------

function play() {
  const active = activePlayer();
  if (!active.src) return;
  const other = otherPlayer();
  page.playing = true;
  active.muted = false;
  if (other.src && hasOriginal()) {
    other.muted = true;
    other.currentTime = active.currentTime;
    other.play().catch(() => {});
  }
  active.play().catch((error) => setStatus('Cannot play: ' + error.message));
  $('play').textContent = 'Stop';
  requestAnimationFrame(followCursor);
}

function stop() {
  page.playing = false;
  for (const player of Object.values(players)) player.pause();
  $('play').textContent = 'Play';
}

function togglePlay() { if (page.playing) stop(); else play(); }

// A/B: both play from the same moment, one of them muted, so switching is instant.
function listenTo(which) {
  if (which === page.listen) return;
  const before = activePlayer();
  page.listen = which;
  const after = activePlayer();
  if (after.src && Math.abs(after.currentTime - before.currentTime) > 0.03)
    after.currentTime = before.currentTime;
  after.muted = false;
  before.muted = true;
  if (page.playing && after.paused) after.play().catch(() => {});
}

$('play').addEventListener('click', togglePlay);
for (const radio of document.querySelectorAll('input[name="ab"]'))
  radio.addEventListener('change', () => listenTo(radioValue('ab')));

document.addEventListener('keydown', (event) => {
  if (event.key !== ' ' || event.ctrlKey || event.altKey || event.metaKey) return;
  const target = event.target;
  // Space keeps its own meaning on buttons, boxes and radio buttons.
  if (target.closest && target.closest('button, input, select, textarea, label, a')) return;
  event.preventDefault();
  togglePlay();
});

function formatTime(seconds) {
  const minutes = Math.floor(seconds / 60);
  const rest = seconds - minutes * 60;
  return minutes + ':' + (rest < 10 ? '0' : '') + rest.toFixed(1);
}

// --- the picture, its window and the cursor ------------------------------------------------

function totalSeconds() {
  const frames = page.state && page.state.result ? page.state.result.frames : 0;
  // Without a conversion (a refused setting) what still plays gives the length.
  if (frames === 0 && activePlayer().duration) return activePlayer().duration;
  return Math.max(frames / 60, 0.1);
}

function windowLength() { return totalSeconds() / Math.pow(2, page.zoom); }

function clampWindow() {
  page.windowStart = Math.min(Math.max(page.windowStart, 0), Math.max(0, totalSeconds() - windowLength()));
}

function pictureAddress() {
  const generation = page.state.result.generation;
  if (page.zoom === 0) return '/api/picture/' + generation;
  const start = page.windowStart;
  return '/api/picture/' + generation + '?start=' + start.toFixed(3) + '&end=' + (start + windowLength()).toFixed(3);
}

function updatePicture(soon) {
  if (!page.state || !page.state.result.picture) return;
  const address = pictureAddress();
  if (address === page.pictureKey) return;
  clearTimeout(page.pictureTimer);
  page.pictureTimer = setTimeout(() => {
    page.pictureKey = address;
    $('picture').src = address;
  }, soon ? 0 : 120);
  const range = totalSeconds() - windowLength();
  $('scroll').value = range > 0 ? Math.round(page.windowStart / range * 1000) : 0;
  $('scroll').disabled = page.zoom === 0;
  positionCursor();
}

$('zoom').addEventListener('input', () => {
  const centre = page.windowStart + windowLength() / 2;
  page.zoom = Number($('zoom').value);
  page.windowStart = centre - windowLength() / 2;
  clampWindow();
  updatePicture(false);
});
$('scroll').addEventListener('input', () => {
  page.windowStart = Number($('scroll').value) / 1000 * Math.max(0, totalSeconds() - windowLength());
  updatePicture(false);
});

// The x of a time in the picture, as a share of its width.
function shareOf(seconds) {
  const plot = page.state.plot;
  const start = page.zoom === 0 ? 0 : page.windowStart;
  const length = page.zoom === 0 ? totalSeconds() : windowLength();
  return (plot.timeLeft + (seconds - start) / length * (plot.timeRight - plot.timeLeft)) / plot.width;
}

function positionCursor() {
  const cursor = $('cursor');
  if (!page.state || !page.state.result.picture) { cursor.style.display = 'none'; return; }
  const t = activePlayer().currentTime || 0;
  const share = shareOf(t);
  cursor.style.display = share >= 0 && share <= 1 ? 'block' : 'none';
  cursor.style.left = (share * 100).toFixed(3) + '%';
  $('clock').textContent = formatTime(t);
}

function followCursor() {
  const t = activePlayer().currentTime || 0;
  if (page.zoom > 0 && (t < page.windowStart || t > page.windowStart + windowLength())) {
    page.windowStart = t;
    clampWindow();
    updatePicture(true);
  }
  // Keep the muted one with the one heard, should they drift apart.
  const other = otherPlayer();
  if (page.playing && other.src && !other.paused && Math.abs(other.currentTime - t) > 0.08)
    other.currentTime = t;
  positionCursor();
  if (page.playing) requestAnimationFrame(followCursor);
}

function seekTo(t) {
  const time = Math.min(Math.max(t, 0), totalSeconds());
  for (const player of Object.values(players)) if (player.src) player.currentTime = time;
  if (page.zoom > 0 && (time < page.windowStart || time > page.windowStart + windowLength())) {
    page.windowStart = time - windowLength() / 2;
    clampWindow();
    updatePicture(true);
  }
  positionCursor();
}

// From the keyboard, the arrow keys on the picture move the playback.
$('picture-frame').addEventListener('keydown', (event) => {
  if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
  event.preventDefault();
  const step = (event.shiftKey ? 5 : 1) * (event.key === 'ArrowLeft' ? -1 : 1);
  seekTo((activePlayer().currentTime || 0) + step);
});

// A click on the picture moves the playback there.
$('picture').addEventListener('click', (event) => {
  if (!page.state || !page.state.result.picture) return;
  const box = $('picture').getBoundingClientRect();
  const plot = page.state.plot;
  const x = (event.clientX - box.left) / box.width * plot.width;
  const start = page.zoom === 0 ? 0 : page.windowStart;
  const length = page.zoom === 0 ? totalSeconds() : windowLength();
  const t = start + (x - plot.timeLeft) / (plot.timeRight - plot.timeLeft) * length;
  if (t < 0 || t > totalSeconds()) return;
  seekTo(t);
});

// --- saving -------------------------------------------------------------------------------

async function save(product) {
  if (!page.state.source.besideUser) {
    const link = document.createElement('a');
    link.href = '/api/download/' + product;
    link.download = '';
    document.body.appendChild(link);
    link.click();
    link.remove();
    $('save-message').textContent = 'Downloading.';
    return;
  }
  let answer = await (await post('/api/save/' + product)).json();
  if (answer.kind === 'exists' && window.confirm(answer.message))
    answer = await (await post('/api/save/' + product + '?replace=1')).json();
  $('save-message').textContent = answer.kind === 'exists' ? 'Not saved: ' + answer.path + ' was kept.' : answer.message;
}

for (const button of document.querySelectorAll('#save button'))
  button.addEventListener('click', () => save(button.dataset.product));

// --- showing the session's state -----------------------------------------------------------

function setStatus(text) { $('status').textContent = text; }

function figure(list, name, value) {
  const dt = document.createElement('dt');
  dt.textContent = name;
  const dd = document.createElement('dd');
  dd.textContent = value;
  list.append(dt, dd);
}

function showReport(report) {
  const list = $('figures');
  list.replaceChildren();
  if (!report) { figure(list, '—', 'no conversion yet'); return; }
  const total = report.total;
  const percent = (share) => (share * 100).toFixed(2) + ' %';
  figure(list, 'Frames', String(report.frames));
  figure(list, 'Notes', String(total.notes));
  figure(list, 'Pitch error', total.pitchCents.median.toFixed(2) + ' / ' + total.pitchCents.p95.toFixed(2) + ' / ' + total.pitchCents.max.toFixed(2) + ' cents (median / p95 / max)');
  figure(list, 'Clamped bends', String(total.clampedBends));
  figure(list, 'Level error', total.levelDb.median.toFixed(2) + ' / ' + total.levelDb.p95.toFixed(2) + ' / ' + total.levelDb.max.toFixed(2) + ' dB');
  figure(list, 'Energy not rendered', percent(report.energy.notRendered) + ' (beyond the voices ' + percent(report.energy.beyondVoices) + ')');
  figure(list, 'Partials no channel plays', report.missingPartials + ' (' + percent(report.energy.missing) + ' of the energy)');
  figure(list, 'Splits', String(total.splits));
  figure(list, 'Starts over a held note', total.startsOverHeld + ' (largest offset ' + total.largestOffset + ' semitones)');
  figure(list, 'Frame drift', report.timing.maxDriftMs.toFixed(3) + ' ms at most');
}

function show(state) {
  const before = page.state;
  // Answers to requests and the event stream may cross: an older state never replaces a newer.
  if (before && state.version < before.version) return;
  page.state = state;
  const source = state.source;
  $('source-name').textContent = source.kind === 'none' ? 'No file open' : source.name + (source.kind === 'dat' ? ' (DAT file)' : ' (recording)');

  // A new file: the players start over.
  if (!before || before.source.id !== source.id) {
    stop();
    page.previewGeneration = 0;
    page.pictureKey = '';
    page.zoom = 0;
    page.windowStart = 0;
    $('zoom').value = 0;
    players.preview.removeAttribute('src');
    players.original.removeAttribute('src');
    if (source.kind === 'recording') players.original.src = '/api/original?file=' + source.id;
    $('ab-original').disabled = source.kind !== 'recording';
    if (source.kind !== 'recording' && page.listen === 'original') {
      document.querySelector('input[name="ab"][value="preview"]').checked = true;
      listenTo('preview');
    }
  }

  const analysis = state.analysis;
  $('analysis').hidden = !analysis.running;
  $('analysis-progress').value = analysis.progress;
  $('analysis-percent').textContent = Math.round(analysis.progress * 100) + ' %';
  $('analysis-message').textContent = state.analysisSettingsMessage || analysis.message || (analysis.cancelled ? 'The analysis was cancelled.' : '');

  const result = state.result;
  $('settings-message').textContent = result.refusedSetting ? result.message : '';
  if (!result.refusedSetting && result.message) setStatus(result.message);
  else if (analysis.running) setStatus('Analysing ' + source.name + '…');
  else if (state.busy) setStatus('Converting…');
  else if (result.preview) setStatus('Ready.');
  else if (result.previewMessage) setStatus(result.previewMessage);

  showSettings(state.settings);
  showReport(result.report);

  if (result.picture) updatePicture(true);
  else { $('picture').removeAttribute('src'); page.pictureKey = ''; positionCursor(); }

  if (result.preview && result.generation !== page.previewGeneration) {
    // The new preview replaces the old one at the moment the user is listening to.
    const player = players.preview;
    const at = player.currentTime || players.original.currentTime || 0;
    const wasPlaying = page.playing;
    page.previewGeneration = result.generation;
    player.src = '/api/preview/' + result.generation;
    player.muted = page.listen !== 'preview';
    player.addEventListener('loadedmetadata', () => {
      player.currentTime = Math.min(at, player.duration || at);
      if (wasPlaying && page.playing) player.play().catch(() => {});
    }, { once: true });
  }
  $('play').disabled = !result.preview && !hasOriginal();

  const besideUser = source.besideUser;
  $('save-where').textContent = source.kind === 'none' ? '' : besideUser ? 'Beside ' + source.name + ':' : 'As downloads:';
  $('save-midi').disabled = !result.midi;
  $('save-dat').disabled = !result.midi || (besideUser && source.kind === 'dat');
  $('save-preview').disabled = !result.preview;
  document.body.dataset.generation = String(result.generation);
  document.body.dataset.ready = state.busy ? 'no' : 'yes';
}

async function post(address, body) {
  const response = await fetch(address, {
    method: 'POST',
    headers: body ? { 'Content-Type': 'application/json' } : {},
    body: body || '',
  });
  if (response.ok && address.startsWith('/api/settings')) show(await response.clone().json());
  return response;
}

// The event stream keeps the program running: once the last page has closed it ends.
function listen() {
  const events = new EventSource('/api/events');
  events.onmessage = (event) => show(JSON.parse(event.data));
  events.onerror = () => setStatus('The program does not answer; it may have ended.');
  events.onopen = () => { if ($('status').textContent.startsWith('The program does not')) setStatus(''); };
}
listen();
