// A document that a server has to accept, and whose transcoder has to run where one of its inputs can be read.

const videoCodecs = {
  libx264: {presets: ['ultrafast', 'superfast', 'veryfast'], tunes: ['zerolatency', 'film'], profiles: ['baseline', 'main', 'high']},
  libx265: {presets: ['ultrafast', 'superfast'], tunes: ['zerolatency', 'grain'], profiles: ['main']},
  mpeg2video: {},
  mpeg4: {},
};
const filters = ['hqdn3d', 'eq=contrast=1.1', 'hflip', 'crop=iw-16:ih-16', 'format=yuv420p,unsharp', 'pad=iw+32:ih+32'];
const audioFilters = ['volume=0.5', 'loudnorm', 'aresample=async=1', 'highpass=f=80,lowpass=f=8000'];
const recordings = {
  ts: ['libx264', 'libx265', 'mpeg2video', 'mpeg4', 'copy'], mp4: ['libx264', 'libx265', 'mpeg4', 'copy'],
  mkv: ['libx264', 'libx265', 'mpeg2video', 'mpeg4', 'copy'], mov: ['libx264', 'mpeg4', 'copy'], flv: ['libx264', 'copy'],
};
const containersOfAudio = {aac: null, mp2: ['ts', 'mkv'], libmp3lame: ['ts', 'mkv', 'mp4', 'mov', 'flv'], ac3: ['ts', 'mkv', 'mp4', 'mov'], copy: null};

/** {document, isReachable}; `files` are paths that can be read, `name` is used for what has to be unique. */
export function makeDocument(random, files, name) {
  const {inputs, isReachable} = makeInputs(random, files);
  const video = makeVideo(random);
  const audio = makeAudio(random, video.codec === 'none');
  const document = {
    label: random.pick(['News', 'Größe ✓', `Stream ${name}`, '']),
    ...random.some({
      tags: ['generated', `tag ${random.whole(1, 9)}`], access: random.pick(['open', 'link']), min_speed: random.pick([0.5, '0.8']),
      max_speed: random.pick([1.5, '50']), max_sys_mem: random.pick(['4096', 2048]),
    }, 0.3),
    input: {...inputs, ...makeSchedules(random)},
    video,
    audio,
  };
  if (random.chance(0.1)) document.subtitle = {codec: random.pick(['none', 'copy'])};
  document.output = makeOutputs(random, document, name);
  return {document: asForm(random, document), isReachable};
}

/** Half of the forms have some members under dotted keys. */
function asForm(random, document) {
  if (random.chance(0.5)) return document;
  const form = {};
  for (const [section, members] of Object.entries(document)) {
    if (!['video', 'audio'].includes(section) || random.chance(0.3)) form[section] = members;
    else for (const [member, value] of Object.entries(members)) form[`${section}.${member}`] = value;
  }
  return form;
}

function makeInputs(random, files) {
  const inputs = [];
  const reachable = () => random.chance(0.8)
    ? {url: random.pick(files), re: random.pick([true, 'yes', 1]), loop: random.pick([-1, true, 1000, '-1'])}
    : {url: 'testsrc2=size=320x180:rate=25[out0];sine=sample_rate=48000[out1]', format: 'lavfi', re: true};
  const isReachable = random.chance(0.6);
  if (isReachable) inputs.push(reachable());
  const others = random.whole(isReachable ? 0 : 1, 2);
  for (let i = 0; i < others; ++i) inputs.push(makeUnreachable(random));
  // What the first one sets the others inherit: a generated input stays the first, and alone.
  if (isReachable && inputs[0].format) return {inputs: {0: inputs[0]}, isReachable};
  // Behind others it would inherit their format.
  if (isReachable && inputs.length > 1 && random.chance(0.3)) inputs.push({...inputs.shift(), format: null});
  return {inputs: Object.fromEntries(inputs.map((input, i) => [i, input])), isReachable};
}

// Nobody listens on port 1 of this machine: what connects is refused at once.
function makeUnreachable(random) {
  const port = random.whole(20000, 29999);
  return random.pick([
    {url: `http://127.0.0.1:1/live/${port}.m3u8`, options: random.some({user_agent: 'Player', rw_timeout: 2000000, reconnect: 1}, 0.5)},
    {url: 'rtsp://user:word@127.0.0.1:1/cam', options: random.some({rtsp_transport: random.pick(['tcp', 'udp']), timeout: '2000000'}, 0.5)},
    {url: 'rtmp://127.0.0.1:1/app/key', probe_timeout: random.pick([2, '2.5'])},
    {url: 'tcp://127.0.0.1:1', format: 'mpegts', probe_timeout: 2},
    {url: `udp://239.255.7.7:${port}`, probe_timeout: 2, options: random.some({fifo_size: 50000, overrun_nonfatal: 1}, 0.5)},
  ]);
}

function makeSchedules(random) {
  const schedule = () => random.some({
    minutes: random.pick(['0', '0,15,30-45', 5]), hours: random.pick(['4', '0-23']), weekdays: random.pick(['0-4', '*', '6']),
  }, 0.6);
  return {...random.chance(0.15) && {switch: schedule()}, ...random.chance(0.15) && {restart: schedule()}};
}

function makeVideo(random) {
  if (random.chance(0.08)) return {codec: 'none'};
  if (random.chance(0.08)) return {codec: 'copy'};
  const codec = random.pick(['libx264', 'libx264', 'libx264', ...Object.keys(videoCodecs)]);
  const {presets, tunes, profiles} = videoCodecs[codec];
  const own = presets ? {preset: random.pick(presets), tune: random.pick(tunes), profile: random.pick(profiles)} : {};
  const bitrate = random.whole(200, 1500);
  const video = {
    codec,
    ...presets && {preset: presets[0]},
    ...random.some({
      bitrate: random.pick([bitrate, String(bitrate)]), max_bitrate: bitrate + 100, bufsize: 2 * bitrate,
      ...makeSize(random), gop: random.pick([1, 2, '0.5', 10]), ...own,
      deinterlace: random.pick([true, 'no', 'on']), filters: random.pick(filters),
      delogo: random.pick([{x: 10, y: 10, w: 60, h: 20}, '10:10:60:20', 'x=10:y=10:w=60:h=20']), map: random.pick(['v:0', '0:v:0']),
      pix_fmt: 'yuv420p',
    }, 0.35),
    ...codec === 'mpeg2video' || codec === 'mpeg4' ? {} : random.some({fps: random.pick([25, 30, '12.5', 29.97]), bframes: random.whole(0, 3), refs: random.whole(1, 4)}, 0.3),
  };
  if (codec === 'libx264' && random.chance(0.2)) video.crf = random.whole(18, 35);
  if (video.profile === 'baseline' || (codec === 'libx265' && video.tune === 'zerolatency')) delete video.bframes;
  if (codec.startsWith('libx') && random.chance(0.25)) video.renditions = makeLadder(random);
  return video;
}

const makeSize = (random) => ({width: random.pick([320, '480', 640]), height: random.pick([180, 270 - 2, '360'])});

function makeLadder(random) {
  const ladder = [];
  const count = random.whole(1, 3);
  for (let i = 0; i < count; ++i)
    ladder.push({...makeSize(random), bitrate: random.whole(150, 1200), ...random.some({fps: 25, audio_bitrate: random.pick([64, '96']), preset: 'ultrafast'}, 0.3)});
  return random.chance(0.3) ? ladder : Object.fromEntries(ladder.map((one, i) => [i, one]));
}

function makeAudio(random, isNeeded) {
  if (!isNeeded && random.chance(0.1)) return {codec: 'none'};
  const codec = random.pick(['aac', 'aac', 'aac', 'mp2', 'libmp3lame', 'ac3', 'copy']);
  if (codec === 'copy') return {codec};
  return {codec, ...random.some({
    bitrate: random.pick([64, 96, '128']), sample_rate: random.pick([48000, '44100', 32000]), channels: random.pick([1, 2, '2']),
    filters: random.pick(audioFilters), map: random.pick(['a:0', ['a:0']]),
  }, 0.35)};
}

/** The containers that take both codecs. */
function listContainers({video, audio}) {
  const all = Object.keys(recordings);
  const ofVideo = video.codec === 'none' ? all : all.filter((ending) => recordings[ending].includes(video.codec));
  const ofAudio = containersOfAudio[audio.codec];
  return ofVideo.filter((ending) => !ofAudio || ofAudio.includes(ending));
}

function makeOutputs(random, document, name) {
  const ladder = document.video.renditions;
  const renditions = ladder ? Object.keys(ladder).length : 1;
  const outputs = [];
  if (random.chance(0.55)) outputs.push({
    protocol: 'hls', playlist_name: random.pick(['index.m3u8', 'a b.m3u8', `n${name}.m3u8`]),
    ...random.some({segment_time: random.pick([1, 2, '4']), list_size: random.pick([3, '6'])}, 0.5),
  });
  const more = random.whole(outputs.length ? 0 : 1, 2);
  for (let i = 0; i < more; ++i)
    outputs.push({...makeOutput(random, document, `${name}_${i}`), ...renditions > 1 && random.chance(0.5) && {rendition: random.whole(0, renditions - 1)}});
  return Object.fromEntries(outputs.map((output, i) => [i, output]));
}

function makeOutput(random, document, name) {
  const port = random.whole(30000, 39999);
  const choices = [
    {protocol: 'udp', hostname: '127.0.0.1', port, ...random.some({ttl: 4}, 0.3)},
    {protocol: 'rtp', hostname: '127.0.0.1', port: String(port)},
    {protocol: 'srt', mode: 'listener', hostname: '127.0.0.1', port, ...random.some({latency: 200, passphrase: 'ten-bytes-or-more'}, 0.4)},
    {protocol: 'http', filename: `live${name}.ts`},
  ];
  const containers = listContainers(document);
  if (containers.length) choices.push({protocol: 'file', filename: `rec${name}.${random.pick(containers)}`});
  return random.pick(choices);
}
