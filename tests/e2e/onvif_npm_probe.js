// The npm ONVIF client's WS-Discovery probe, once from each interface
// named: the XAddrs of every answer, by interface. Prints one JSON object.
// argv: <node_modules dir> <interface>...
'use strict';
const { Discovery } = require(process.argv[2] + '/onvif');
// An answer it cannot read is an event; unheard, it would end the script.
Discovery.on('error', () => {});

const probe = (device) =>
  new Promise((resolve) => {
    const found = [];
    const onDevice = (answer) => {
      const match = answer && answer.probeMatches && answer.probeMatches.probeMatch;
      if (match && match.XAddrs) found.push(String(match.XAddrs));
    };
    Discovery.on('device', onDevice);
    Discovery.probe({ device, resolve: false, timeout: 1000 }, (err) => {
      Discovery.removeListener('device', onDevice);
      resolve(err && !found.length ? { error: String(err.message || err) } : found);
    });
  });

(async () => {
  const out = {};
  for (const device of process.argv.slice(3)) out[device] = await probe(device);
  process.stdout.write(JSON.stringify(out) + '\n');
})();
