// The npm ONVIF client against onvifd: logs in by WS-Security and by HTTP
// digest, reads the stream address and the PTZ status, moves the camera to
// a position, and tries a wrong password both ways. Prints one JSON object.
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
        if (wsse) await call((cb) => cam.absoluteMove({ x: 0.5, y: 0.2, zoom: 0 }, cb));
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
