// job/checked_math
