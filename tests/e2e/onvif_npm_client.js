// The npm ONVIF client against onvifd: logs in by WS-Security and by HTTP
// digest, reads the stream address and the PTZ status, moves the camera
// (positions, Stop, a preset, home) and changes its exposure, and tries a
// wrong password both ways. Prints one JSON object.
// argv: <node_modules dir> <port> <user> <password>
'use strict';
const { Cam } = require(process.argv[2] + '/onvif');
const port = Number(process.argv[3]);
const user = process.argv[4];
const password = process.argv[5];

function connect(pw, wsse) {
  return new Promise((resolve) => {
    const cam = new Cam({ hostname: '127.0.0.1', port, username: user, password: pw, useWSSecurity: wsse,
                          timeout: 20000, autoconnect: false });
    cam.connect((err) => resolve({ cam, err }));
  });
}
const call = (fn) => new Promise((resolve, reject) => fn((err, v) => (err ? reject(err) : resolve(v))));
const text = (err) => String((err && err.message) || err);

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const pose = (s) => [s.position.x, s.position.y];

// GetStatus once the camera has held still for three readings in a row.
async function atRest(cam) {
  let last = '', held = 0, s;
  for (let i = 0; i < 300 && held < 3; i++) {
    await pause(200);
    s = pose(await call((cb) => cam.getStatus({}, cb)));
    held = JSON.stringify(s) === last ? held + 1 : 0;
    last = JSON.stringify(s);
  }
  return s;
}

// A position stored as preset 7, another as home; a continuous move that
// Stop ends; back to the preset, then home. GetStatus at each stage, and
// the imaging settings changed and read back.
async function moves(cam) {
  const r = {};
  await call((cb) => cam.absoluteMove({ x: 0.2, y: 0.2, zoom: 0 }, cb));
  r.at_preset = await atRest(cam);
  await call((cb) => cam.setPreset({ presetName: '7' }, cb));
  r.presets = Object.keys(await call((cb) => cam.getPresets({}, cb)));
  await call((cb) => cam.absoluteMove({ x: -0.1, y: 0.4, zoom: 0 }, cb));
  r.at_home = await atRest(cam);
  await call((cb) => cam.setHomePosition({}, cb));
  await call((cb) => cam.continuousMove({ x: 0.5, y: 0 }, cb));
  let moving = r.at_home;
  for (let i = 0; i < 100 && JSON.stringify(moving) === JSON.stringify(r.at_home); i++) {
    await pause(100);
    moving = pose(await call((cb) => cam.getStatus({}, cb)));
  }
  await call((cb) => cam.stop({ panTilt: true, zoom: true }, cb));
  r.stopped = await atRest(cam);
  await pause(500);
  r.stopped_later = pose(await call((cb) => cam.getStatus({}, cb)));
  await call((cb) => cam.gotoPreset({ preset: '7' }, cb));
  r.back_at_preset = await atRest(cam);
  await call((cb) => cam.gotoHomePosition({}, cb));
  r.back_home = await atRest(cam);
  await call((cb) => cam.setImagingSettings({ exposure: { mode: 'MANUAL', gain: 9 } }, cb));
  const img = await call((cb) => cam.getImagingSettings(cb));
  r.exposure = [img.exposure.mode, Number(img.exposure.gain)];
  return r;
}

(async () => {
  const out = {};
  for (const wsse of [true, false]) {
    const key = wsse ? 'wsse' : 'digest';
    const r = (out[key] = {});
    const { cam, err } = await connect(password, wsse);
    if (err) {
      r.error = text(err);
    } else {
      try {
        r.uri = (await call((cb) => cam.getStreamUri({ protocol: 'RTSP' }, cb))).uri;
        r.status = await call((cb) => cam.getStatus({}, cb));
        if (wsse) Object.assign(r, await moves(cam));
      } catch (e) {
        r.error = text(e);
      }
    }
    // The client's connect takes what the pre-login operations give: the
    // refusal comes with the first operation that needs the login.
    const wrong = await connect(password + 'x', wsse);
    r.wrong_password = wrong.err
      ? text(wrong.err)
      : await call((cb) => wrong.cam.getDeviceInformation(cb)).then(() => 'let in', text);
  }
  process.stdout.write(JSON.stringify(out) + '\n');
})().catch((e) => {
  process.stdout.write(JSON.stringify({ error: text(e) }) + '\n');
  process.exit(1);
});
